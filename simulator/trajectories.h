// The demanded trajectories of the closed loop: the built-in ones and a user's CSV table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

// The controller's demand at one time: positions, velocities, accelerations of (x12, fi23).
struct Demand {
  std::array<double, 2> qd{};
  std::array<double, 2> qdt{};
  std::array<double, 2> qdtt{};
};

// A demand that moves from rest to rest: both coordinates held at `from` until `start`, at
// `to` from `end` on.
struct RestToRestMove {
  double start = 0, end = 0;
  std::array<double, 2> from{}, to{};
};

class Trajectory {
 public:
  virtual ~Trajectory() = default;
  virtual Demand at(double t) const = 0;
  virtual std::string describe() const = 0;  // for the summary and the plot's title
  // The move, for a rest-to-rest demand.
  virtual std::optional<RestToRestMove> move() const { return std::nullopt; }
  // The times where the demand is not smooth, in increasing order (an adaptive solver steps
  // onto each rather than across it).
  virtual std::vector<double> breakpoints() const { return {}; }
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

// A demand table given as its text (the contents of such a file), `label` naming it in the
// summary and in the messages.
std::unique_ptr<Trajectory> trajectoryFromTable(const std::string& label, const std::string& text);

// Reads a demand table's file whole (at most input::kMaxCsvFileBytes); false with `error`
// ("cannot read 'P': REASON", "'P' is larger than N bytes") when it cannot.
bool readTableFile(const std::string& path, std::string& text, std::string& error);

// The FNV-1a hash (64 bits) of a text, by which an operating point recognizes its table.
std::uint64_t fnv1a64(const std::string& text);

}  // namespace simulator
