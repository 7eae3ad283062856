// The plain arithmetic of one chart step, written without the module, the host or any check:
// the floor against which the module's output step is measured, and the same step with
// Eigen's solver for comparison.
#pragma once

namespace bench {

// The model's physical constants (c2 ignores l3).
struct Physical {
  double g = 9.81;
  double l3 = 0.5;
  double lS = 0.25;
  double m2 = 2.0;
  double m3 = 0.5;
  double I3S3 = 0.5 * 0.5 * 0.5 / 12.0;  // m3 l3^2 / 12
  double mii = 0.1;
  double b = 0.5;
};

// The inputs of one step of each chart.
struct PlantInputs {
  double x[4];
  double F12, M23;
};
struct ControllerInputs {
  double x[4], qd[2], qdt[2], qdtt[2], epsil[2];
};

// The two systems of one step: the matrices for a non-negative and a negative normal force
// (column-major) and their common right-hand side.
struct SystemPair {
  double A_Npos[25];
  double A_Nneg[25];
  double B[5];
};

// The systems of a c2 step and of a c3 step, in the charts' own order of operations, with the
// C library's sin, cos and pow. The c3 form also answers the position error epsilt.
void buildPlantSystems(const Physical& p, const PlantInputs& in, SystemPair& systems);
void buildControllerSystems(const Physical& p, const ControllerInputs& in, SystemPair& systems,
                            double epsilt[2]);

// X := A \ B by LU factorization with partial pivoting and the two substitutions, in the
// module's order of operations (so the same bits), with no index check and no warning.
void plainSolve(const double A[25], const double B[5], double X[5]);
// Both systems of a step, one after the other.
void plainSolvePair(const SystemPair& systems, double Xpos[5], double Xneg[5]);

// One whole step of the arithmetic: the systems, both solves, the friction case by the sign of
// the normal force. c2 answers xt (4); c3 answers F12, M23, epsilt(1), epsilt(2).
void plantKernel(const Physical& p, const PlantInputs& in, double xt[4]);
void controllerKernel(const Physical& p, const ControllerInputs& in, double out[4]);
// The same with both solves by Eigen's fixed-size PartialPivLU.
void plantKernelEigen(const Physical& p, const PlantInputs& in, double xt[4]);
void controllerKernelEigen(const Physical& p, const ControllerInputs& in, double out[4]);

}  // namespace bench
