// Fixed-step explicit Runge-Kutta solvers: classic fourth order, Heun, explicit Euler.
#include "simulator/solvers.h"

namespace simulator {

const std::vector<Solver>& solvers() {
  static const std::vector<Solver> list = {
      {"rk4", "classic fourth-order Runge-Kutta, four stages (the default)", 4,
       {0, 0.5, 0.5, 1},
       {{0, 0, 0, 0}, {0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 1, 0}},
       {1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 6}},
      {"heun", "Heun's second-order method, two stages", 2,
       {0, 1, 0, 0},
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {0.5, 0.5, 0, 0}},
      {"euler", "explicit Euler, one stage", 1,
       {0, 0, 0, 0},
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {1, 0, 0, 0}},
  };
  return list;
}

const Solver* solverNamed(const std::string& name) {
  for (const Solver& s : solvers())
    if (name == s.name) return &s;
  return nullptr;
}

bool takeStep(const Solver& solver, double t, double h, StateVector& y, const Derivative& f) {
  StateVector k[4];
  for (int s = 0; s < solver.stages; ++s) {
    StateVector stageY = y;
    for (int i = 0; i < kStateCount; ++i) {
      double sum = 0;
      for (int j = 0; j < s; ++j) sum += solver.a[s][j] * k[j][i];
      if (s > 0) stageY[i] = y[i] + h * sum;
    }
    if (!f(s, t + solver.c[s] * h, stageY, k[s])) return false;
  }
  for (int i = 0; i < kStateCount; ++i) {
    double sum = 0;
    for (int s = 0; s < solver.stages; ++s) sum += solver.b[s] * k[s][i];
    y[i] = y[i] + h * sum;
  }
  return true;
}

}  // namespace simulator
