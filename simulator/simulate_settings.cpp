// The options of `quarvelin simulate` and the files they name, checked before the run.
#include "tools/quarvelin/simulate_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/matrix.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/mx_json.h"

namespace cli {
namespace {

constexpr const char* kOperatingPointKey = "quarvelin_operating_point";

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

json::Value readJsonFile(const std::string& option, const std::string& path) {
  auto text = readWholeFile(path);
  if (!text) throw UsageError{option + ": cannot read '" + path + "'"};
  std::string error;
  auto value = json::parse(*text, &error);
  if (!value) throw UsageError{option + " " + path + ": not valid JSON (" + error + ")"};
  return *value;
}

double readTime(const std::string& option, const std::string& text) {
  auto value = json::parseNumberToken(text);
  if (!value || !std::isfinite(*value))
    throw UsageError{option + " needs a finite number of seconds, not '" + text + "'"};
  return *value;
}

// Parameter values by name from one JSON object into `parameters`; `extraKey` may appear too.
void readParameterValues(const std::string& where, const json::Value& object,
                         Parameters& parameters, const char* extraKey) {
  for (const auto& [name, value] : object.members) {
    if (extraKey && name == extraKey) continue;
    int index = Parameters::indexOf(name);
    if (index < 0)
      throw UsageError{where + ": '" + name +
                       "' is not a parameter (g, l3, lS, m2, m3, I3S3, mii, b)"};
    auto number = json::numberOf(value);
    if (!number) throw UsageError{where + ": parameter '" + name + "' must be a number"};
    parameters.values[index] = *number;
  }
}

void readParameterFile(const std::string& path, SimulateSettings& settings) {
  json::Value file = readJsonFile("--params", path);
  std::string where = "--params " + path;
  if (!file.isObject()) throw UsageError{where + ": must be a JSON object of parameters by name"};
  readParameterValues(where, file, settings.parameters, "changes");
  const json::Value* changes = file.find("changes");
  if (!changes) return;
  if (!changes->isArray())
    throw UsageError{where + ": \"changes\" must be a list of {\"t\":time, name:value, ...}"};
  // each change is applied over the parameters that hold before it, in the order of time
  std::vector<const json::Value*> ordered;
  for (const json::Value& change : changes->items) {
    const json::Value* t = change.isObject() ? change.find("t") : nullptr;
    if (!t || !json::numberOf(*t) || !std::isfinite(*json::numberOf(*t)))
      throw UsageError{where + ": each of \"changes\" must be an object with a finite time \"t\""};
    ordered.push_back(&change);
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const json::Value* a, const json::Value* b) {
    return *json::numberOf(*a->find("t")) < *json::numberOf(*b->find("t"));
  });
  Parameters current = settings.parameters;
  for (const json::Value* change : ordered) {
    readParameterValues(where + ", \"changes\"", *change, current, "t");
    settings.changes.push_back({*json::numberOf(*change->find("t")), current});
  }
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

// Reads the numbers of `key` (a list of `count`) from an operating point.
void readNumbers(const std::string& where, const json::Value& file, const char* key,
                 double* out, std::size_t count) {
  const json::Value* list = file.find(key);
  if (!list || !list->isArray() || list->items.size() != count)
    throw UsageError{where + ": \"" + key + "\" must be a list of " + std::to_string(count) +
                     " numbers"};
  for (std::size_t k = 0; k < count; ++k) {
    auto n = json::numberOf(list->items[k]);
    if (!n) throw UsageError{where + ": \"" + key + "\" must hold numbers"};
    out[k] = *n;
  }
}

OperatingPoint readOperatingPoint(const std::string& path) {
  json::Value file = readJsonFile("--load-state", path);
  std::string where = "--load-state " + path;
  const json::Value* version = file.isObject() ? file.find(kOperatingPointKey) : nullptr;
  if (!version || !version->isNumber() || version->number != 1)
    throw UsageError{where + ": not an operating point written by --save-state"};
  OperatingPoint point;
  double scalars[4];
  const char* names[4] = {"time", "step", "step_index", "time_base"};
  for (int k = 0; k < 4; ++k) {
    const json::Value* v = file.find(names[k]);
    if (!v || !v->isNumber() || !std::isfinite(v->number))
      throw UsageError{where + ": \"" + names[k] + "\" must be a finite number"};
    scalars[k] = v->number;
  }
  point.time = scalars[0];
  point.step = scalars[1];
  point.timeBase = scalars[3];
  if (!(point.step > 0)) throw UsageError{where + ": \"step\" must be positive"};
  if (scalars[2] < 0 || scalars[2] != std::trunc(scalars[2]) || scalars[2] > 9e15)
    throw UsageError{where + ": \"step_index\" must be a whole number of steps"};
  point.stepIndex = static_cast<long long>(scalars[2]);
  readNumbers(where, file, "x", point.states.data(), 4);
  readNumbers(where, file, "epsil", point.states.data() + 4, 2);
  for (const char* block : {"controller", "plant"}) {
    const json::Value* state = file.find(block);
    std::string error;
    host::mxArray* rebuilt = state ? arrayFromJson(*state, error) : nullptr;
    if (!rebuilt)
      throw UsageError{where + ": the " + block + "'s SimState " +
                       (state ? "cannot be rebuilt: " + error : std::string("is missing"))};
    host::mxDestroyArray(rebuilt);
    (block[0] == 'c' ? point.controllerState : point.plantState) = *state;
  }
  return point;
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
  if (const std::string* v = parsed.option("--params")) readParameterFile(*v, settings);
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
    settings.loaded = readOperatingPoint(*v);
  }

  double startTime = settings.loaded ? settings.loaded->time : 0;
  if (settings.endTime < startTime)
    throw UsageError{"--t-end " + json::formatNumber(settings.endTime) + " is before the start at " +
                     json::formatNumber(startTime) + " s"};
  if ((settings.endTime - startTime) / settings.step > 1e8)
    throw UsageError{"--t-end and --step ask for more than 100000000 steps"};
  return settings;
}

std::string operatingPointText(const OperatingPoint& point, const std::string& controllerState,
                               const std::string& plantState) {
  std::string out = "{\"";
  out += kOperatingPointKey;
  out += "\":1,\n\"time\":";
  json::appendNumber(out, point.time);
  out += ",\n\"step\":";
  json::appendNumber(out, point.step);
  out += ",\n\"time_base\":";
  json::appendNumber(out, point.timeBase);
  out += ",\n\"step_index\":" + std::to_string(point.stepIndex) + ",\n\"x\":[";
  for (int k = 0; k < 4; ++k) {
    if (k) out += ',';
    json::appendNumber(out, point.states[k]);
  }
  out += "],\n\"epsil\":[";
  for (int k = 4; k < kStateCount; ++k) {
    if (k > 4) out += ',';
    json::appendNumber(out, point.states[k]);
  }
  out += "],\n\"controller\":" + controllerState + ",\n\"plant\":" + plantState + "\n}\n";
  return out;
}

}  // namespace cli
