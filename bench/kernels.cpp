// The plain step arithmetic of both charts and its Eigen counterpart (see kernels.h).
#include "bench/kernels.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <utility>

namespace bench {
namespace {

// NaN fails all three comparisons and is returned itself, so it carries on into the friction
// entry; either zero gives 0.0.
double sign(double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : v == 0.0 ? 0.0 : v; }

// (0 + K(i,1) v(1)) + K(i,2) v(2) with the gain matrix [100 0; 0 100].
void gainTimes(const double v[2], double y[2]) {
  // K is stored by columns, so row r takes K[r] and K[r + 2]: v = {0.5, 2} gives y = {50, 200}.
  constexpr double K[4] = {100.0, 0.0, 0.0, 100.0};
  for (int r = 0; r < 2; ++r) y[r] = (0.0 + K[r] * v[0]) + K[r + 2] * v[1];
}

using Matrix5 = Eigen::Matrix<double, 5, 5>;
using Vector5 = Eigen::Matrix<double, 5, 1>;

void eigenSolvePair(const SystemPair& s, double Xpos[5], double Xneg[5]) {
  const Vector5 B = Eigen::Map<const Vector5>(s.B);
  const Eigen::PartialPivLU<Matrix5> pos{Matrix5(Eigen::Map<const Matrix5>(s.A_Npos))};
  const Eigen::PartialPivLU<Matrix5> neg{Matrix5(Eigen::Map<const Matrix5>(s.A_Nneg))};
  Eigen::Map<Vector5>{Xpos} = pos.solve(B);
  Eigen::Map<Vector5>{Xneg} = neg.solve(B);
}

// The friction case: the first system's answer unless its normal force is negative or NaN.
const double* chosen(const double Xpos[5], const double Xneg[5]) {
  // Entry 4 is the normal force. NaN differs from itself and picks Xneg; -0.0 equals 0.0 and keeps
  // Xpos.
  return std::fabs(Xpos[4]) == Xpos[4] ? Xpos : Xneg;
}

}  // namespace

void buildPlantSystems(const Physical& p, const PlantInputs& in, SystemPair& s) {
  const double x12t = in.x[2], fi23 = in.x[1], fi23t = in.x[3];
  const double mu = p.mii * sign(x12t);
  const double Kc = (p.m3 * p.lS) * std::cos(fi23);
  const double Ks = (p.m3 * p.lS) * std::sin(fi23);
  const double C = (-p.lS) * std::cos(fi23);
  const double S = (-p.lS) * std::sin(fi23);
  const double A[25] = {
      p.m2, 0.0,  p.m3, 0.0, 0.0,     // column 1
      0.0,  0.0,  Kc,   Ks,  p.I3S3,  // column 2
      -1.0, 0.0,  1.0,  0.0, C,       // column 3
      0.0,  -1.0, 0.0,  1.0, S,       // column 4
      mu,   -1.0, 0.0,  0.0, 0.0,     // column 5
  };
  std::memcpy(s.A_Npos, A, sizeof A);
  std::memcpy(s.A_Nneg, A, sizeof A);
  // Index 20 is row 1 of column 5, the friction factor on the normal force; it is the only entry
  // in which the two systems differ.
  s.A_Nneg[20] = -A[20];
  s.B[0] = ((-p.b) * x12t) + in.F12;
  s.B[1] = (-p.m2) * p.g;
  // The grouping fixes how each product rounds; regrouping could change the last bits, which
  // main's bitwise comparison with the chart would reject.
  s.B[2] = ((p.m3 * p.lS) * std::sin(fi23)) * std::pow(fi23t, 2.0);
  s.B[3] = ((((-p.m3) * p.lS) * std::cos(fi23)) * std::pow(fi23t, 2.0)) - (p.m3 * p.g);
  s.B[4] = in.M23;
}

void buildControllerSystems(const Physical& p, const ControllerInputs& in, SystemPair& s,
                            double epsilt[2]) {
  const double q[2] = {in.x[0], in.x[1]}, qt[2] = {in.x[2], in.x[3]};
  double e[2], et[2], velocityTerm[2], positionTerm[2], integralTerm[2], qtt[2];
  for (int k = 0; k < 2; ++k) e[k] = in.qd[k] - q[k];
  for (int k = 0; k < 2; ++k) et[k] = in.qdt[k] - qt[k];
  gainTimes(et, velocityTerm);
  gainTimes(e, positionTerm);
  gainTimes(in.epsil, integralTerm);
  // Demanded acceleration plus the three gain terms: with qdtt 1, et 0.01, e 0.02 and epsil 0 the
  // sum is 1 + 1 + 2 + 0 = 4.
  for (int k = 0; k < 2; ++k)
    qtt[k] = ((in.qdtt[k] + velocityTerm[k]) + positionTerm[k]) + integralTerm[k];
  epsilt[0] = e[0];
  epsilt[1] = e[1];
  const double x12t = qt[0], x12tt = qtt[0], fi23 = q[1], fi23t = qt[1], fi23tt = qtt[1];

  const double mu = p.mii * sign(qt[0]);
  const double C = (-p.lS) * std::cos(q[1]);
  const double S = (-p.lS) * std::sin(q[1]);
  // Here the accelerations are known from qtt, so their terms move to the right-hand side, and
  // columns 1 and 2 carry the unknown F12 and M23.
  const double A[25] = {
      -1.0, 0.0,  0.0, 0.0, 0.0,   // column 1
      0.0,  0.0,  0.0, 0.0, -1.0,  // column 2
      -1.0, 0.0,  1.0, 0.0, C,     // column 3
      0.0,  -1.0, 0.0, 1.0, S,     // column 4
      mu,   -1.0, 0.0, 0.0, 0.0,   // column 5
  };
  std::memcpy(s.A_Npos, A, sizeof A);
  std::memcpy(s.A_Nneg, A, sizeof A);
  s.A_Nneg[20] = -A[20];
  s.B[0] = ((-p.b) * x12t) - (p.m2 * x12tt);
  s.B[1] = (-p.m2) * p.g;
  s.B[2] = ((((p.m3 * p.lS) * std::sin(fi23)) * std::pow(fi23t, 2.0)) - (p.m3 * x12tt)) -
           (((p.m3 * p.lS) * std::cos(fi23)) * fi23tt);
  s.B[3] = (((((-p.m3) * p.lS) * std::cos(fi23)) * std::pow(fi23t, 2.0)) - (p.m3 * p.g)) -
           (((p.m3 * p.lS) * std::sin(fi23)) * fi23tt);
  s.B[4] = (-p.I3S3) * fi23tt;
}

void plainSolve(const double A[25], const double B[5], double X[5]) {
  double LU[25];
  std::memcpy(LU, A, sizeof LU);
  int pivots[5] = {0, 1, 2, 3, 4};
  // factorization, column by column (0-based: element (i, j) at i + 5 j)
  for (int j = 0; j < 4; ++j) {
    // The diagonal element (j, j) lies at j + 5 j, so j = 2 gives 12.
    const int d = 6 * j;
    int p = 0;
    double largest = std::fabs(LU[d]);
    for (int k = 1; k < 5 - j; ++k) {
      const double magnitude = std::fabs(LU[d + k]);
      // The strict comparison keeps the upper row on a tie. In the controller's column 2 the
      // candidates are 0, 0, 0, -1, so p = 3 and rows 2 and 5 swap.
      if (largest < magnitude) {
        p = k;
        largest = magnitude;
      }
    }
    // A column whose chosen pivot is zero is neither swapped nor divided; that zero then meets the
    // division in the back substitution, unless x[j] is zero there.
    if (LU[d + p] != 0.0) {
      if (p != 0) {
        pivots[j] = j + p;
        // Whole rows are swapped, stored multipliers included, which lets all the swaps be applied
        // to the right-hand side before the substitution starts.
        for (int c = 0; c < 5; ++c) std::swap(LU[j + 5 * c], LU[j + p + 5 * c]);
      }
      for (int i = d + 1; i < d + 5 - j; ++i) LU[i] = LU[i] / LU[d];
    }
    for (int c = j + 1; c < 5; ++c) {
      const double y = LU[j + 5 * c];
      if (y != 0.0) {
        const double t = y * -1.0;
        for (int i = j + 1; i < 5; ++i) LU[i + 5 * c] = LU[i + 5 * c] + LU[i + 5 * j] * t;
      }
    }
  }
  double x[5];
  std::memcpy(x, B, sizeof x);
  for (int k = 0; k < 5; ++k)
    if (pivots[k] != k) std::swap(x[k], x[pivots[k]]);
  // L has an implied unit diagonal, so the forward pass does not divide.
  for (int j = 0; j < 5; ++j)
    if (x[j] != 0.0)
      for (int i = j + 1; i < 5; ++i) x[i] = x[i] - x[j] * LU[i + 5 * j];
  for (int j = 4; j >= 0; --j) {
    if (x[j] != 0.0) {
      x[j] = x[j] / LU[j + 5 * j];
      for (int i = 0; i < j; ++i) x[i] = x[i] - x[j] * LU[i + 5 * j];
    }
  }
  // X is written only now, after B was copied, so the two may share storage.
  std::memcpy(X, x, sizeof x);
}

void plainSolvePair(const SystemPair& s, double Xpos[5], double Xneg[5]) {
  plainSolve(s.A_Npos, s.B, Xpos);
  plainSolve(s.A_Nneg, s.B, Xneg);
}

void plantKernel(const Physical& p, const PlantInputs& in, double xt[4]) {
  SystemPair s;
  buildPlantSystems(p, in, s);
  double Xpos[5], Xneg[5];
  plainSolvePair(s, Xpos, Xneg);
  const double* X = chosen(Xpos, Xneg);
  // The derivatives of the states: the velocities pass through, and the solution gives the
  // accelerations.
  xt[0] = in.x[2];
  xt[1] = in.x[3];
  xt[2] = X[0];
  xt[3] = X[1];
}

void controllerKernel(const Physical& p, const ControllerInputs& in, double out[4]) {
  SystemPair s;
  // The position error goes straight into out[2] and out[3]; the chosen solution then fills out[0]
  // and out[1].
  buildControllerSystems(p, in, s, out + 2);
  double Xpos[5], Xneg[5];
  plainSolvePair(s, Xpos, Xneg);
  const double* X = chosen(Xpos, Xneg);
  out[0] = X[0];
  out[1] = X[1];
}

void plantKernelEigen(const Physical& p, const PlantInputs& in, double xt[4]) {
  SystemPair s;
  buildPlantSystems(p, in, s);
  double Xpos[5], Xneg[5];
  eigenSolvePair(s, Xpos, Xneg);
  const double* X = chosen(Xpos, Xneg);
  xt[0] = in.x[2];
  xt[1] = in.x[3];
  xt[2] = X[0];
  xt[3] = X[1];
}

void controllerKernelEigen(const Physical& p, const ControllerInputs& in, double out[4]) {
  SystemPair s;
  buildControllerSystems(p, in, s, out + 2);
  double Xpos[5], Xneg[5];
  // Eigen may round differently, so main compares this result within a tolerance and not by bits.
  eigenSolvePair(s, Xpos, Xneg);
  const double* X = chosen(Xpos, Xneg);
  out[0] = X[0];
  out[1] = X[1];
}

}  // namespace bench
