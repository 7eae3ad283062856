// What a simulation is asked to do (its time span, solver, demand, parameters, what lies between
// the blocks, start and outputs), read and checked before any simulation starts: from the
// command line's values, or from a JSON object of the same options by their long names (a
// study's base run, the server's request body, a saved operating point); and the files that give
// some of it: parameters and operating points.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulator/adaptive_loop.h"
#include "simulator/closed_loop.h"
#include "simulator/json.h"
#include "simulator/measurement_noise.h"
#include "simulator/run_options.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

// A change of some parameters from a time on (a payload picked up, say).
struct ParameterChange {
  double time;
  BlockParameters parameters;  // every value of both blocks after the change
};

// The demand as it was named: a built-in name, a table file, or a table's text.
struct TrajectorySource {
  enum class Kind { builtIn, file, table } kind = Kind::builtIn;
  std::string name = "sine";  // the built-in name, or the file's path
  std::string text;           // a table's text (file: its contents, for the hash)
};

// An operating point as --save-state writes it (the second version of the file describes the
// run it belongs to; the first held only the states).
struct OperatingPoint {
  int version = 2;
  double time = 0;      // timeBase + stepIndex * step
  double step = 0;
  double timeBase = 0;
  long long stepIndex = 0;
  StateVector states{};
  json::Value controllerState;  // each block's SimState, in the form of the JSON value writer
  json::Value plantState;
  // the second version's description of the run, read as options of a run
  json::Value run;
  std::optional<MeasurementNoise> noise;  // the generator and the held samples
};

// The steps a run goes through: the time of step k is base + k * step, for k from firstStep to
// lastStep.
struct StepPlan {
  double base = 0;
  long long firstStep = 0;
  long long lastStep = 0;
};
// The most steps one run takes, and the largest step count an operating point may hold (every
// whole number up to it is exact in a double).
inline constexpr double kMaxSteps = 1e8;
inline constexpr double kMaxStepIndex = 9007199254740992.0;  // 2^53

struct SimulateSettings {
  double endTime = 10;
  double step = 1e-3;
  const Solver* solver = nullptr;  // a fixed-step solver, or null for an adaptive one
  // the adaptive solver (when `solver` is null) and its options, as read
  AdaptiveOptions adaptiveOptions;
  bool adaptive() const { return solver == nullptr; }
  TrajectorySource trajectorySource;
  std::unique_ptr<Trajectory> trajectory;
  BlockParameters parameters;
  std::vector<ParameterChange> changes;  // by time
  json::Value changesGiven;              // "changes" as given (null: none)
  std::optional<std::array<double, 4>> x0;
  BetweenOptions between;
  long long maxSteps = 0;  // the most major steps the run takes (0: no bound)
  std::string outDirectory = "quarvelin-run";
  bool plot = true;
  bool coverage = false;
  bool progress = true;  // on a terminal only
  bool json = false;     // the summary as one JSON object
  std::string saveStateFile;
  std::string loadStateFile;
  std::optional<OperatingPoint> loaded;
  std::set<std::string> given;     // the run options given (by their long names)
  std::vector<std::string> notes;  // what the summary says about the options (overrides, ...)

  SimulateSettings();
  double startTime() const { return loaded ? loaded->time : 0; }
  StepPlan plan;  // the steps the run takes, as checkRunSettings checked them
};

// Reads one run option given on the command line as "--" `name` (see readRunOptions), `value`
// the JSON value its text stands for; a text ending in .csv names a table file. False for a
// name that is not a run option; throws InputError naming the option.
bool readCommandLineOption(const std::string& name, const json::Value& value,
                           SimulateSettings& settings);

// Reads the parameter file `path` (a JSON object of values by name for both blocks, "plant" and
// "controller" objects for one, and an optional list "changes" of {"t": time, name: value, ...})
// into `settings.parameters` and `settings.changes`, checking each set for values no mechanism
// can have. Throws InputError naming `option` and the file.
void readParameterFile(const std::string& option, const std::string& path,
                       SimulateSettings& settings);

// Reads an operating point file of either version as operatingPointText writes it; each block's
// SimState is checked and rebuilt once, and its time, time base, step count and step must
// agree. Throws InputError naming `option` and the file.
OperatingPoint readOperatingPoint(const std::string& option, const std::string& path);

// Reads the operating point file `path` into `settings.loaded` and takes from the run it
// describes what the options given (`settings.given`) did not set, with a note in
// `settings.notes` of each saved option they overrode. Throws InputError.
void loadOperatingPoint(const std::string& option, const std::string& path,
                        SimulateSettings& settings);

// Reads a JSON object of a run's options by their long names ("t-end", "step", "solver",
// "trajectory" as a built-in name or {"csv": TEXT}, "x0" as a list, "params" as the object that
// --params reads, "f12-limit", "m23-limit", "noise", "noise-period", "seed") over `settings`,
// with the checks and messages of the command line; throws InputError. A table comes as its
// text only: an object of options names no file on the machine that reads it.
void readRunOptions(const json::Value& options, SimulateSettings& settings);

// Checks what only the options together can be wrong in (the end before the start, a step
// longer than the run, too many steps); throws InputError.
void checkRunSettings(const SimulateSettings& settings, const std::string& optionPrefix);

// The step numbers of the run the settings ask for; sets `error` (the options named after
// `optionPrefix`) when they are more than kMaxSteps.
StepPlan planSteps(const SimulateSettings& settings, std::string& error,
                   const std::string& optionPrefix = "--");

// The run's options as a JSON object in the form readRunOptions reads (without t-end and x0),
// with the parameters and changes pending after `after` as full sets of each block.
std::string runOptionsText(const SimulateSettings& settings, const BlockParameters& current,
                           double after, const std::string& stateFolder);

// The text of an operating point file (the second version).
std::string operatingPointText(const OperatingPoint& point, const std::string& runOptions,
                               const std::string& controllerState, const std::string& plantState);

// The JSON object of one block's parameters, the names its chart reads in its dialog order.
void appendBlockParameters(std::string& out, const Parameters& parameters, BlockRole role);

}  // namespace simulator
