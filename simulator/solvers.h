// Fixed-step explicit Runge-Kutta solvers for the host's continuous states.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace simulator {

// The integrated states of the closed loop: x (4) from the plant's xt, epsil (2) from the
// controller's epsilt.
inline constexpr int kStateCount = 6;
using StateVector = std::array<double, kStateCount>;

// One explicit method by its Butcher tableau; stage 0 is taken at the step's start.
struct Solver {
  const char* name;
  const char* description;
  int stages;
  double c[4];
  double a[4][4];
  double b[4];
};

const std::vector<Solver>& solvers();
const Solver* solverNamed(const std::string& name);

// The derivative at stage `stage` (time `t`, states `y`); answers false to stop the step.
using Derivative = std::function<bool(int stage, double t, const StateVector& y, StateVector& dy)>;

// Advances `y` by one step of `h` from `t` with the derivative `f`, any callable of
// Derivative's form (called in place: a lambda is neither copied nor wrapped). Each stage's
// states are y + h * sum(a[s][j] k[j]) in the order of j, and the new states
// y + h * sum(b[s] k[s]): the same operations in the same order on every run, so a run is
// reproduced bit for bit. False when a stage stopped it (`y` is then unchanged).
template <class F>
bool takeStep(const Solver& solver, double t, double h, StateVector& y, const F& f) {
  StateVector k[4];
  for (int s = 0; s < solver.stages; ++s) {
    StateVector stageY = y;
    for (int i = 0; i < kStateCount; ++i) {
      double sum = 0;
      for (int j = 0; j < s; ++j) sum += solver.a[s][j] * k[j][i];
      if (s > 0) stageY[i] = y[i] + h * sum;
    }
    if (!f(s, t + solver.c[s] * h, static_cast<const StateVector&>(stageY), k[s])) return false;
  }
  for (int i = 0; i < kStateCount; ++i) {
    double sum = 0;
    for (int s = 0; s < solver.stages; ++s) sum += solver.b[s] * k[s][i];
    y[i] = y[i] + h * sum;
  }
  return true;
}

}  // namespace simulator
