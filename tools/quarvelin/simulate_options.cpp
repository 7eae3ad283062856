// The options of `quarvelin simulate`, read into the simulator's settings and checked before
// the run.
#include "tools/quarvelin/simulate_options.h"

#include <sstream>

#include "simulator/json.h"
#include "simulator/run_options.h"
#include "tools/quarvelin/cli_common.h"

namespace cli {

using namespace simulator;

namespace {

// A command-line value as the JSON value it stands for: a number token as a number, a list
// "a,b,c,d" (brackets optional) as a list, anything else as a text.
json::Value fromText(const std::string& text, bool list) {
  // A list calls this function again for each field with list false, so the nesting ends after one
  // level. Nothing is refused here: a field that is no number becomes a text, left to the option's
  // reader to judge.
  json::Value value;
  if (list) {
    std::string inner = text;
    // Brackets are removed only as a pair. "[1,2" keeps its bracket, so its first field becomes
    // the text "[1".
    if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
      inner = inner.substr(1, inner.size() - 2);
    value.kind = json::Value::Kind::Array;
    std::stringstream in(inner);
    std::string field;
    // An empty field in the middle is kept: "0,,1" gives three items, the second an empty text.
    while (std::getline(in, field, ',')) {
      // A blank field has no first character to find and is handled apart, since substr from npos
      // would throw.
      std::size_t b = field.find_first_not_of(" \t"), e = field.find_last_not_of(" \t");
      value.items.push_back(
          fromText(b == std::string::npos ? std::string() : field.substr(b, e - b + 1), false));
    }
    // getline yields nothing after a final comma, so "1,2," would pass as two numbers; the empty
    // text added here makes it three items.
    if (!inner.empty() && inner.back() == ',') value.items.push_back(fromText("", false));
    value.text = text;
    return value;
  }
  if (auto number = json::parseNumberToken(text)) {
    value.kind = json::Value::Kind::Number;
    value.number = *number;
  } else {
    value.kind = json::Value::Kind::String;
  }
  value.text = text;
  return value;
}

}  // namespace

SimulateSettings readSimulateSettings(const std::vector<std::string>& args, bool& help) {
  namespace o = run_option;
  ParsedArguments parsed = parseArguments(
      args, {{"--t-end", true}, {"--step", true}, {"--solver", true}, {"--trajectory", true},
             {"--params", true}, {"--x0", true}, {"--f12-limit", true}, {"--m23-limit", true},
             {"--noise", true}, {"--noise-period", true}, {"--seed", true}, {"--out", true},
             {"--no-plot", false}, {"--no-progress", false}, {"--coverage", false},
             {"--json", false}, {"--save-state", true}, {"--load-state", true},
             {"--rtol", true}, {"--atol", true}, {"--max-step", true}, {"--initial-step", true},
             {"--output-step", true}, {"--zero-crossing", true}, {"--max-steps", true}});
  // Help is settled before stray arguments are refused or values read, so the settings returned
  // with it are unchecked defaults.
  help = parsed.help;
  SimulateSettings settings;
  if (help) return settings;
  if (!parsed.positionals.empty())
    throw UsageError{"unexpected argument '" + parsed.positionals.front() + "'"};

  // the run's options, each read as the JSON value its text stands for
  for (const char* name : {o::kEndTime, o::kStep, o::kSolver, o::kTrajectory, o::kParams,
                           o::kInitialState, o::kF12Limit, o::kM23Limit, o::kNoise,
                           o::kNoisePeriod, o::kSeed, o::kRtol, o::kAtol, o::kMaxStep,
                           o::kInitialStep, o::kOutputStep, o::kZeroCrossing, o::kStepLimit}) {
    const std::string* v = parsed.option(std::string("--") + name);
    if (!v) continue;
    // A std::string makes the comparisons below compare the text and not pointers.
    const std::string option = name;
    if (option == o::kParams) {
      readParameterFile("--params", *v, settings);
    } else if (option == o::kSolver || option == o::kTrajectory || option == o::kZeroCrossing) {
      // Names skip fromText, which would turn a trajectory called "5" into a number.
      json::Value text;
      text.kind = json::Value::Kind::String;
      text.text = *v;
      readCommandLineOption(name, text, settings);
    } else {
      // The initial state and the noise are lists even with one field, so their length can be
      // checked; the absolute tolerance is a list only with a comma, as "1e-8" is a plain number.
      readCommandLineOption(
          name,
          fromText(*v, option == o::kInitialState || option == o::kNoise ||
                           (option == o::kAtol && v->find(',') != std::string::npos)),
          settings);
    }
  }
  if (const std::string* v = parsed.option("--out")) {
    if (v->empty()) throw UsageError{"--out needs a directory"};
    settings.outDirectory = *v;
  }
  settings.plot = !parsed.has("--no-plot");
  settings.progress = !parsed.has("--no-progress");
  settings.coverage = parsed.has("--coverage");
  settings.json = parsed.has("--json");
  if (const std::string* v = parsed.option("--save-state")) {
    if (v->empty()) throw UsageError{"--save-state needs a file"};
    settings.saveStateFile = *v;
  }
  if (const std::string* v = parsed.option("--load-state")) {
    if (v->empty()) throw UsageError{"--load-state needs a file"};
    settings.loadStateFile = *v;
    // Tested before the saved point is loaded into the settings, while x0 still shows what was
    // given as an option.
    if (settings.x0) throw UsageError{"--x0 and --load-state exclude each other"};
    loadOperatingPoint("--load-state", *v, settings);
  }
  // Runs after the load, so that the checks see the saved run and the given options combined; the
  // plan below relies on them.
  checkRunSettings(settings, "--");
  std::string tooMany;  // none: checked just above
  settings.plan = planSteps(settings, tooMany);
  return settings;
}

}  // namespace cli
