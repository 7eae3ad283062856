// What a simulation is asked to do (its time span, solver, demand, parameters, start and
// outputs), and the files that give some of it: parameters and operating points.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/closed_loop.h"
#include "simulator/json.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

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

// Reads the parameter file `path` (a JSON object of values by name, with an optional list
// "changes" of {"t": time, name: value, ...}) over `settings.parameters` and into
// `settings.changes`. Throws InputError naming `option` and the file.
void readParameterFile(const std::string& option, const std::string& path,
                       SimulateSettings& settings);

// Reads an operating point file as operatingPointText writes it; each block's SimState is
// rebuilt once to check it. Throws InputError naming `option` and the file.
OperatingPoint readOperatingPoint(const std::string& option, const std::string& path);

// The text of an operating point file.
std::string operatingPointText(const OperatingPoint& point, const std::string& controllerState,
                               const std::string& plantState);

}  // namespace simulator
