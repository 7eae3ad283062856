// A study: the file `quarvelin sweep` reads (a base run and the parameters it varies), checked
// whole before any run starts, and the runs it defines, run k's settings among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/closed_loop.h"
#include "simulator/json.h"
#include "simulator/simulate_settings.h"
#include "sweep/sampling.h"

namespace sweep {

// Which block a varied value goes to: the plant alone (a plant unlike the controller's model
// of it), the controller alone, or both.
enum class Target { plant, controller, both };

// One varied parameter: a grid of values, or a random law sampled afresh for every run.
struct VariedParameter {
  std::string parameter;  // a parameter name (m3, b, ...)
  Target target = Target::plant;
  bool sampled = false;
  std::vector<double> values;  // the grid's values, in the order given
  bool logarithmic = false;    // a logarithmic range or law (for the pictures' axes)
  SampleLaw law;               // sampled only
  // The column of sweep.csv: "plant.m3", "controller.m3", or "m3" for both blocks.
  std::string column() const;
};

struct Study {
  std::string path;         // as named on the command line
  std::uint64_t hash = 0;   // FNV-1a 64 of the file's bytes
  simulator::json::Value base;  // the base run's options, as given
  std::vector<VariedParameter> varied;
  long long samples = 1;    // runs per grid cell (the sampled parameters drawn for each)
  std::uint64_t seed = 0;
  long long runCount = 0;   // the grid's cells times the samples
  bool restToRest = false;  // the base's demand is a rest-to-rest move (it has settling metrics)
  simulator::BlockParameters baseParameters;  // the base's parameters at the start
};

// The study file's hash as 16 hexadecimal digits.
std::string hashText(const Study& study);

// The most runs one study may define.
inline constexpr long long kMaxRuns = 1000000;

// Reads and checks the study file `path` (at most 4 MiB): its members, the base run with
// readRunOptions' checks and messages, each varied parameter; then draws every run's values
// and refuses the study when one of them is a value no mechanism can have, naming the run.
// Throws simulator::InputError with a one-line message naming the file.
Study readStudy(const std::string& path);
// The same for a study's text (`path` names it in messages).
Study parseStudy(const std::string& text, const std::string& path);

// The varied parameters' values of run `run` (0 <= run < runCount), in the order of `varied`:
// the grid cell is run / samples (the Cartesian product, the first grid parameter slowest), the
// sampled ones drawn from runGenerator(seed, run) in the order of `varied`.
std::vector<double> valuesOfRun(const Study& study, long long run);

// The settings of run `run`: the base run with the run's values in the blocks they go to, from
// the start and through every parameter change. Throws simulator::InputError.
void settingsOfRun(const Study& study, long long run, simulator::SimulateSettings& settings);

// `parameters` with run `values` put into the blocks each varied parameter goes to.
void applyValues(const Study& study, const std::vector<double>& values,
                 simulator::BlockParameters& parameters);

// "" when every run's parameters could belong to a mechanism, else the first run that cannot
// ("run 17 (plant.m3 = -0.1): the plant's m3 = -0.1: a mass cannot be negative").
std::string impossibleRun(const Study& study);

}  // namespace sweep
