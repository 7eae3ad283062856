// What `quarvelin simulate` is asked to do, read and checked before any simulation starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/quarvelin/closed_loop.h"
#include "tools/quarvelin/json.h"
#include "tools/quarvelin/solvers.h"
#include "tools/quarvelin/trajectories.h"

namespace cli {

// A change of some parameters from a time on (a payload picked up, say).
struct ParameterChange {
  double time;
  Parameters parameters;  // every value after the change
};

// An operating point as --save-state writes it.
struct OperatingPoint {
  double time = 0;      // timeBase + stepIndex * step
  double step = 0;
  double timeBase = 0;
  long long stepIndex = 0;
  StateVector states{};
  json::Value controllerState;  // each block's SimState, in the form of the JSON value writer
  json::Value plantState;
};

struct SimulateSettings {
  double endTime = 10;
  double step = 1e-3;
  const Solver* solver = nullptr;
  std::string trajectoryName = "sine";
  std::unique_ptr<Trajectory> trajectory;
  Parameters parameters = defaultParameters();
  std::vector<ParameterChange> changes;  // by time
  std::optional<std::array<double, 4>> x0;
  std::string outDirectory = "quarvelin-run";
  bool plot = true;
  bool coverage = false;
  bool progress = true;  // on a terminal only
  std::string saveStateFile;
  std::string loadStateFile;
  std::optional<OperatingPoint> loaded;
};

// Reads and checks the options; throws UsageError naming the first thing wrong. Reads the
// --params, --trajectory and --load-state files.
SimulateSettings readSimulateSettings(const std::vector<std::string>& args, bool& help);

// The text of an operating point file.
std::string operatingPointText(const OperatingPoint& point, const std::string& controllerState,
                               const std::string& plantState);

}  // namespace cli
