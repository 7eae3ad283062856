// The demanded trajectories of the closed loop: the built-in ones and a user's CSV table.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace simulator {

// The controller's demand at one time: positions, velocities, accelerations of (x12, fi23).
struct Demand {
  std::array<double, 2> qd{};
  std::array<double, 2> qdt{};
  std::array<double, 2> qdtt{};
};

class Trajectory {
 public:
  virtual ~Trajectory() = default;
  virtual Demand at(double t) const = 0;
  virtual std::string describe() const = 0;  // for the summary and the plot's title
};

struct BuiltInTrajectory {
  const char* name;
  const char* description;  // one line for --help
};
const std::vector<BuiltInTrajectory>& builtInTrajectories();

// The trajectory that `name` names: a built-in name, or a file ending in ".csv" read with its
// columns "t", "qd1", "qd2", "qdt1", "qdt2", "qdtt1", "qdtt2" (any order, others ignored),
// interpolated linearly and held beyond its ends. Throws InputError naming what is wrong.
std::unique_ptr<Trajectory> makeTrajectory(const std::string& name);

}  // namespace simulator
