// The case pools: states, drives and demands drawn once from a fixed seed.
#include "bench/cases.h"

#include <random>

namespace bench {
namespace {

// States of the mechanism: angles within (-3, 3), velocities of both signs.
struct Draw {
  // A fixed seed gives every run of the program the same cases.
  std::mt19937_64 random{20240611};
  // Each call advances the generator, so adding or reordering draws changes all the values after
  // it.
  double within(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  }
  void state(double x[4]) {
    x[0] = within(-1.0, 1.0);
    x[1] = within(-3.0, 3.0);
    x[2] = within(-2.0, 2.0);
    x[3] = within(-4.0, 4.0);
  }
};

}  // namespace

// One shared object, handed out by mutable reference.
Physical& physical() {
  static Physical p;
  return p;
}

const std::vector<PlantInputs>& plantPool() {
  static const std::vector<PlantInputs> pool = [] {
    Draw draw;
    std::vector<PlantInputs> cases(kPoolSize);
    for (PlantInputs& c : cases) {
      draw.state(c.x);
      c.F12 = draw.within(-30.0, 30.0);
      c.M23 = draw.within(-2.0, 2.0);
    }
    return cases;
  }();
  return pool;
}

const std::vector<ControllerInputs>& controllerPool() {
  static const std::vector<ControllerInputs> pool = [] {
    Draw draw;
    // A seed of its own, so the controller's states differ from the plant's, which start from the
    // default seed.
    draw.random.seed(20240612);
    std::vector<ControllerInputs> cases(kPoolSize);
    for (ControllerInputs& c : cases) {
      draw.state(c.x);
      for (int k = 0; k < 2; ++k) {
        // Demands lie near the state: x[0] = 0.5 gives a qd[0] between 0.4 and 0.6. Velocities sit
        // two places after their angles.
        c.qd[k] = c.x[k] + draw.within(-0.1, 0.1);
        c.qdt[k] = c.x[k + 2] + draw.within(-0.2, 0.2);
        c.qdtt[k] = draw.within(-1.0, 1.0);
        c.epsil[k] = draw.within(-0.01, 0.01);
      }
    }
    return cases;
  }();
  return pool;
}

const std::vector<SystemPair>& systemPool() {
  // Built once, on the first call, with the values physical() holds then; later changes to them
  // don't reach the pool.
  static const std::vector<SystemPair> pool = [] {
    std::vector<SystemPair> systems(kPoolSize);
    double epsilt[2];
    for (std::size_t k = 0; k < kPoolSize; ++k) {
      // Even places hold plant systems and odd ones controller systems, each from the case of the
      // same index: 0 is plant case 0, 1 is controller case 1.
      if (k % 2 == 0)
        buildPlantSystems(physical(), plantPool()[k], systems[k]);
      else
        buildControllerSystems(physical(), controllerPool()[k], systems[k], epsilt);
    }
    return systems;
  }();
  return pool;
}

}  // namespace bench
