// Reads the body of POST /api/simulate into the worker's options through a fixed table of names.
#include "server/api_request.h"

#include <cmath>

#include "simulator/adaptive_loop.h"
#include "simulator/json.h"
#include "simulator/run_options.h"
#include "simulator/simulate_settings.h"
#include "simulator/trajectories.h"

namespace server {
namespace {

using simulator::json::Value;

// Writes a parsed value back as JSON text: numbers keep their source token, so that the
// worker reads exactly the number the request wrote.
void appendAsWritten(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += value.boolean ? "true" : "false"; break;
    case Value::Kind::Number: out += value.text; break;
    case Value::Kind::String: simulator::json::appendString(out, value.text); break;
    case Value::Kind::Array:
      out += '[';
      for (std::size_t k = 0; k < value.items.size(); ++k) {
        if (k) out += ',';
        appendAsWritten(out, value.items[k]);
      }
      out += ']';
      break;
    case Value::Kind::Object:
      out += '{';
      for (std::size_t k = 0; k < value.members.size(); ++k) {
        if (k) out += ',';
        simulator::json::appendString(out, value.members[k].first);
        out += ':';
        appendAsWritten(out, value.members[k].second);
      }
      out += '}';
      break;
  }
}

// A number option's argument text: a JSON number's own token, or "NaN", "Inf", "-Inf".
bool numberText(const Value& value, std::string& text) {
  if (value.isNumber()) {
    text = value.text;
    return true;
  }
  if (value.isString() && simulator::json::numberOf(value)) {
    text = value.text;
    return true;
  }
  return false;
}

// A name-like text that may become a command-line value: printable, short.
bool isPlainName(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

struct Reader {
  RequestReading& reading;
  double endTime;
  double step;
  bool endTimeKnown = true, stepKnown = true;
  double outputStep = 0;  // 0: not given or not a known number

  bool fail(std::string message) {
    reading.error = std::move(message);
    return false;
  }

  bool time(const std::string& name, const Value& value, double& into, bool& known) {
    std::string text;
    if (!numberText(value, text)) return fail("\"" + name + "\" must be a number of seconds");
    auto number = simulator::json::numberOf(value);
    known = number && std::isfinite(*number);
    if (known) into = *number;
    reading.request.options.push_back("--" + name + "=" + text);
    return true;
  }

  bool solver(const Value& value) {
    if (!value.isString() || !isPlainName(value.text))
      return fail("\"solver\" must be a solver's name (rk4, heun, euler, dopri5, bs23 or bdf)");
    reading.request.adaptive = simulator::isAdaptiveSolver(value.text);
    reading.request.options.push_back("--solver=" + value.text);
    return true;
  }

  // The output grid's step: passed on as a number, and kept to bound the rows it asks for.
  bool outputStepOption(const std::string& name, const Value& value) {
    if (!number(name, value)) return false;
    auto given = simulator::json::numberOf(value);
    outputStep = given && std::isfinite(*given) && *given > 0 ? *given : 0;
    return true;
  }

  // "on" or "off" as a word; any other word reaches the worker, which names what it takes.
  bool word(const std::string& name, const Value& value, const char* expected) {
    if (!value.isString() || !isPlainName(value.text))
      return fail("\"" + name + "\" must be " + expected);
    reading.request.options.push_back("--" + name + "=" + value.text);
    return true;
  }

  bool trajectory(const Value& value) {
    if (value.isString()) {
      // only the built-in names: a name that the command line would read as a file is refused
      for (const auto& builtIn : simulator::builtInTrajectories())
        if (value.text == builtIn.name) {
          reading.request.options.push_back("--trajectory=" + value.text);
          return true;
        }
      std::string names;
      for (const auto& builtIn : simulator::builtInTrajectories())
        names += std::string(names.empty() ? "" : ", ") + builtIn.name;
      return fail("unknown trajectory '" + value.text + "' (built in: " + names +
                  "; or {\"csv\": TEXT})");
    }
    const Value* csv = value.isObject() ? value.find("csv") : nullptr;
    if (!csv || !csv->isString() || value.members.size() != 1)
      return fail("\"trajectory\" must be a built-in name or {\"csv\": TEXT}");
    reading.request.files.emplace_back(kDemandFileName, csv->text);
    reading.request.options.push_back(std::string("--trajectory=") + kDemandFileName);
    return true;
  }

  // A number, as the command line takes it after `--name=`.
  bool number(const std::string& name, const Value& value) {
    std::string text;
    if (!numberText(value, text)) return fail("\"" + name + "\" must be a number");
    reading.request.options.push_back("--" + name + "=" + text);
    return true;
  }

  // A list of numbers (or, where `single` allows it, one number), as `--name=a,b,...`.
  bool numberList(const std::string& name, const Value& value, bool single, const char* expected) {
    std::string list;
    bool fine = value.isArray() || (single && numberText(value, list));
    for (const Value& item : value.items) {
      std::string text;
      fine = fine && numberText(item, text);
      list += (list.empty() ? "" : ",") + text;
    }
    if (!fine) return fail("\"" + name + "\" must be " + expected);
    reading.request.options.push_back("--" + name + "=" + list);
    return true;
  }

  bool params(const Value& value) {
    if (!value.isObject()) return fail("\"params\" must be a JSON object of parameters by name");
    std::string text;
    appendAsWritten(text, value);
    reading.request.files.emplace_back(kParamsFileName, text);
    reading.request.options.push_back(std::string("--params=") + kParamsFileName);
    return true;
  }

  bool flag(const std::string& name, const Value& value) {
    if (value.kind != Value::Kind::Bool) return fail("\"" + name + "\" must be true or false");
    if (value.boolean) reading.request.options.push_back("--" + name);
    return true;
  }
};

// Options of simulate that the server sets itself or that name a path: never from a request.
// "max-steps" is the server's bound on a run's cost, given to every worker by the server.
constexpr const char* kRefused[] = {"out",         "save-state", "load-state", "json", "no-plot",
                                    "no-progress", "help",       simulator::run_option::kStepLimit};

}  // namespace

RequestReading readRunRequest(std::string_view body) {
  RequestReading reading;
  std::string parseError;
  auto parsed = simulator::json::parse(body, &parseError);
  if (!parsed) {
    reading.error = "the request is not valid JSON (" + parseError + ")";
    return reading;
  }
  if (!parsed->isObject()) {
    reading.error = "the request must be a JSON object of simulate's options by their long names";
    return reading;
  }
  const simulator::SimulateSettings defaults;
  Reader reader{reading, defaults.endTime, defaults.step};
  namespace o = simulator::run_option;
  for (const auto& [name, value] : parsed->members) {
    bool fine;
    if (name == o::kEndTime) fine = reader.time(name, value, reader.endTime, reader.endTimeKnown);
    else if (name == o::kStep) fine = reader.time(name, value, reader.step, reader.stepKnown);
    else if (name == o::kSolver) fine = reader.solver(value);
    else if (name == o::kTrajectory) fine = reader.trajectory(value);
    else if (name == o::kInitialState)
      fine = reader.numberList(name, value, false, "an array of four numbers [x12, fi23, x12t, fi23t]");
    else if (name == o::kNoise)
      fine = reader.numberList(name, value, true, "a number or an array of numbers");
    else if (name == o::kF12Limit || name == o::kM23Limit || name == o::kNoisePeriod ||
             name == o::kSeed || name == o::kRtol || name == o::kMaxStep ||
             name == o::kInitialStep)
      fine = reader.number(name, value);
    else if (name == o::kAtol)
      fine = reader.numberList(name, value, true, "a number or an array of six numbers");
    else if (name == o::kOutputStep) fine = reader.outputStepOption(name, value);
    else if (name == o::kZeroCrossing) fine = reader.word(name, value, "\"on\" or \"off\"");
    else if (name == o::kParams) fine = reader.params(value);
    else if (name == "coverage") fine = reader.flag(name, value);
    else {
      bool refused = false;
      for (const char* r : kRefused) refused = refused || name == r;
      std::string shown;
      simulator::json::appendString(shown, name);
      reading.error = !refused ? "unknown option " + shown
                      : name == simulator::run_option::kStepLimit
                          ? "option " + shown + " is set by the server (its bound on the steps "
                            "of one run) and cannot be given"
                          : "option " + shown + " is set by the server and cannot be given";
      fine = false;
    }
    if (!fine) return reading;
  }
  // a fixed-step run's steps follow from its times; an adaptive run's rows on an output grid
  // do, its steps do not
  RunRequest& request = reading.request;
  if (!request.adaptive && reader.endTimeKnown && reader.stepKnown && reader.step > 0 &&
      reader.endTime >= 0)
    request.steps = std::ceil(reader.endTime / reader.step);
  if (request.adaptive && reader.endTimeKnown && reader.outputStep > 0 && reader.endTime >= 0)
    request.rows = std::floor(reader.endTime / reader.outputStep) + 1;
  reading.ok = true;
  return reading;
}

}  // namespace server
