// The options of `quarvelin simulate`, read into the simulator's settings and checked before
// the run.
#include "tools/quarvelin/simulate_options.h"

#include <cmath>
#include <sstream>

#include "simulator/json.h"
#include "tools/quarvelin/cli_common.h"

namespace cli {

using namespace simulator;

namespace {

double readTime(const std::string& option, const std::string& text) {
  auto value = json::parseNumberToken(text);
  if (!value || !std::isfinite(*value))
    throw UsageError{option + " needs a finite number of seconds, not '" + text + "'"};
  return *value;
}

std::array<double, 4> readInitialState(const std::string& text) {
  std::string inner = text;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
    inner = inner.substr(1, inner.size() - 2);
  std::array<double, 4> x{};
  std::stringstream in(inner);
  std::string field;
  int count = 0;
  while (std::getline(in, field, ',')) {
    std::size_t b = field.find_first_not_of(" \t"), e = field.find_last_not_of(" \t");
    auto value = b == std::string::npos ? std::nullopt
                                        : json::parseNumberToken(field.substr(b, e - b + 1));
    if (!value || !std::isfinite(*value) || count == 4) {
      count = -1;
      break;
    }
    x[count++] = *value;
  }
  if (count != 4)
    throw UsageError{"--x0 needs four finite numbers x12,fi23,x12t,fi23t, not '" + text + "'"};
  return x;
}

}  // namespace

SimulateSettings readSimulateSettings(const std::vector<std::string>& args, bool& help) {
  ParsedArguments parsed = parseArguments(
      args, {{"--t-end", true}, {"--step", true}, {"--solver", true}, {"--trajectory", true},
             {"--params", true}, {"--x0", true}, {"--out", true}, {"--no-plot", false},
             {"--no-progress", false}, {"--coverage", false}, {"--save-state", true},
             {"--load-state", true}});
  help = parsed.help;
  SimulateSettings settings;
  if (help) return settings;
  if (!parsed.positionals.empty())
    throw UsageError{"unexpected argument '" + parsed.positionals.front() + "'"};

  if (const std::string* v = parsed.option("--t-end")) settings.endTime = readTime("--t-end", *v);
  if (const std::string* v = parsed.option("--step")) settings.step = readTime("--step", *v);
  if (!(settings.step > 0)) throw UsageError{"--step must be a positive number of seconds"};
  std::string solverName = "rk4";
  if (const std::string* v = parsed.option("--solver")) solverName = *v;
  settings.solver = solverNamed(solverName);
  if (!settings.solver)
    throw UsageError{"unknown solver '" + solverName + "' (rk4, heun or euler)"};
  if (const std::string* v = parsed.option("--trajectory")) settings.trajectoryName = *v;
  settings.trajectory = makeTrajectory(settings.trajectoryName);
  if (const std::string* v = parsed.option("--params")) readParameterFile("--params", *v, settings);
  if (const std::string* v = parsed.option("--x0")) settings.x0 = readInitialState(*v);
  if (const std::string* v = parsed.option("--out")) {
    if (v->empty()) throw UsageError{"--out needs a directory"};
    settings.outDirectory = *v;
  }
  settings.plot = !parsed.has("--no-plot");
  settings.progress = !parsed.has("--no-progress");
  settings.coverage = parsed.has("--coverage");
  if (const std::string* v = parsed.option("--save-state")) settings.saveStateFile = *v;
  if (const std::string* v = parsed.option("--load-state")) {
    settings.loadStateFile = *v;
    if (settings.x0) throw UsageError{"--x0 and --load-state exclude each other"};
    settings.loaded = readOperatingPoint("--load-state", *v);
  }

  double startTime = settings.loaded ? settings.loaded->time : 0;
  if (settings.endTime < startTime)
    throw UsageError{"--t-end " + json::formatNumber(settings.endTime) + " is before the start at " +
                     json::formatNumber(startTime) + " s"};
  if ((settings.endTime - startTime) / settings.step > 1e8)
    throw UsageError{"--t-end and --step ask for more than 100000000 steps"};
  return settings;
}

}  // namespace cli
