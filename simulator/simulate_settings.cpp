// The files a simulation is given: parameters with their changes over time, operating points.
#include "simulator/simulate_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/matrix.h"
#include "simulator/input_error.h"
#include "simulator/mx_json.h"

namespace simulator {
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
  if (!text) throw InputError{option + ": cannot read '" + path + "'"};
  std::string error;
  auto value = json::parse(*text, &error);
  if (!value) throw InputError{option + " " + path + ": not valid JSON (" + error + ")"};
  return *value;
}

// Parameter values by name from one JSON object into `parameters`; `extraKey` may appear too.
void readParameterValues(const std::string& where, const json::Value& object,
                         Parameters& parameters, const char* extraKey) {
  for (const auto& [name, value] : object.members) {
    if (extraKey && name == extraKey) continue;
    int index = Parameters::indexOf(name);
    if (index < 0)
      throw InputError{where + ": '" + name +
                       "' is not a parameter (g, l3, lS, m2, m3, I3S3, mii, b)"};
    auto number = json::numberOf(value);
    if (!number) throw InputError{where + ": parameter '" + name + "' must be a number"};
    parameters.values[index] = *number;
  }
}

}  // namespace

void readParameterFile(const std::string& option, const std::string& path,
                       SimulateSettings& settings) {
  json::Value file = readJsonFile(option, path);
  std::string where = option + " " + path;
  if (!file.isObject()) throw InputError{where + ": must be a JSON object of parameters by name"};
  readParameterValues(where, file, settings.parameters, "changes");
  const json::Value* changes = file.find("changes");
  if (!changes) return;
  if (!changes->isArray())
    throw InputError{where + ": \"changes\" must be a list of {\"t\":time, name:value, ...}"};
  // each change is applied over the parameters that hold before it, in the order of time
  std::vector<const json::Value*> ordered;
  for (const json::Value& change : changes->items) {
    const json::Value* t = change.isObject() ? change.find("t") : nullptr;
    if (!t || !json::numberOf(*t) || !std::isfinite(*json::numberOf(*t)))
      throw InputError{where + ": each of \"changes\" must be an object with a finite time \"t\""};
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

namespace {

// Reads the numbers of `key` (a list of `count`) from an operating point.
void readNumbers(const std::string& where, const json::Value& file, const char* key,
                 double* out, std::size_t count) {
  const json::Value* list = file.find(key);
  if (!list || !list->isArray() || list->items.size() != count)
    throw InputError{where + ": \"" + key + "\" must be a list of " + std::to_string(count) +
                     " numbers"};
  for (std::size_t k = 0; k < count; ++k) {
    auto n = json::numberOf(list->items[k]);
    if (!n) throw InputError{where + ": \"" + key + "\" must hold numbers"};
    out[k] = *n;
  }
}

}  // namespace

OperatingPoint readOperatingPoint(const std::string& option, const std::string& path) {
  json::Value file = readJsonFile(option, path);
  std::string where = option + " " + path;
  const json::Value* version = file.isObject() ? file.find(kOperatingPointKey) : nullptr;
  if (!version || !version->isNumber() || version->number != 1)
    throw InputError{where + ": not an operating point written by --save-state"};
  OperatingPoint point;
  double scalars[4];
  const char* names[4] = {"time", "step", "step_index", "time_base"};
  for (int k = 0; k < 4; ++k) {
    const json::Value* v = file.find(names[k]);
    if (!v || !v->isNumber() || !std::isfinite(v->number))
      throw InputError{where + ": \"" + names[k] + "\" must be a finite number"};
    scalars[k] = v->number;
  }
  point.time = scalars[0];
  point.step = scalars[1];
  point.timeBase = scalars[3];
  if (!(point.step > 0)) throw InputError{where + ": \"step\" must be positive"};
  if (scalars[2] < 0 || scalars[2] != std::trunc(scalars[2]) || scalars[2] > 9e15)
    throw InputError{where + ": \"step_index\" must be a whole number of steps"};
  point.stepIndex = static_cast<long long>(scalars[2]);
  readNumbers(where, file, "x", point.states.data(), 4);
  readNumbers(where, file, "epsil", point.states.data() + 4, 2);
  for (const char* block : {"controller", "plant"}) {
    const json::Value* state = file.find(block);
    std::string error;
    host::mxArray* rebuilt = state ? arrayFromJson(*state, error) : nullptr;
    if (!rebuilt)
      throw InputError{where + ": the " + block + "'s SimState " +
                       (state ? "cannot be rebuilt: " + error : std::string("is missing"))};
    host::mxDestroyArray(rebuilt);
    (block[0] == 'c' ? point.controllerState : point.plantState) = *state;
  }
  return point;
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

}  // namespace simulator
