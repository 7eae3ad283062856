// Fixed-step explicit Runge-Kutta solvers: classic fourth order, Heun, explicit Euler (their
// tableaux; the step itself is solvers.h's takeStep).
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

}  // namespace simulator
