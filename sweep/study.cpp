// Reading and checking a study file, and the runs it defines.
#include "sweep/study.h"

#include <cmath>
#include <cstdio>

#include "simulator/bounded_input.h"
#include "simulator/input_error.h"
#include "simulator/parameter_checks.h"
#include "simulator/run_options.h"
#include "simulator/trajectories.h"

namespace sweep {

using simulator::InputError;
namespace json = simulator::json;

namespace {

const char* targetName(Target target) {
  switch (target) {
    case Target::plant: return "plant";
    case Target::controller: return "controller";
    case Target::both: return "both";
  }
  return "";
}

// Strings and values that carry their own text are shown as that text, and others are written out
// as JSON. An empty string therefore appears as '' in the message.
std::string shown(const json::Value& value) {
  return value.isString() || !value.text.empty() ? value.text : json::write(value);
}

// The members of `object` must be among `known`; `where` names it in the message.
void onlyMembers(const json::Value& object, const std::string& where,
                 std::initializer_list<const char*> known, const char* list) {
  for (const auto& member : object.members) {
    bool found = false;
    for (const char* k : known) found = found || member.first == k;
    if (!found)
      throw InputError{where + ": unknown member '" + member.first + "' (" + list + ")"};
  }
}

double finiteNumber(const json::Value& object, const char* key, const std::string& where) {
  const json::Value* value = object.find(key);
  if (!value) throw InputError{where + ": \"" + key + "\" is missing"};
  auto number = json::numberOf(*value);
  if (!number || !std::isfinite(*number))
    throw InputError{where + ": \"" + key + "\" must be a finite number, not '" + shown(*value) + "'"};
  return *number;
}

// The tests run on the double before the cast, so the conversion is defined for what gets through.
// NaN fails because it is unequal to its own truncation, an infinity fails a bound, and 3.5 fails
// the truncation test.
long long wholeNumber(const json::Value& value, const std::string& where, double low, double high) {
  auto number = json::numberOf(value);
  if (!number || *number != std::trunc(*number) || *number < low || *number > high)
    throw InputError{where + " must be a whole number from " + json::formatNumber(low) + " to " +
                     json::formatNumber(high) + ", not '" + shown(value) + "'"};
  return static_cast<long long>(*number);
}

// readVaried has already made sure that exactly one kind is present. That is why a missing
// "values" means "range" can be dereferenced without a test.
void readGrid(const json::Value& entry, const std::string& where, VariedParameter& varied) {
  if (const json::Value* values = entry.find("values")) {
    if (!values->isArray() || values->items.empty())
      throw InputError{where + ": \"values\" must be a non-empty list of numbers"};
    for (const json::Value& item : values->items) {
      auto number = json::numberOf(item);
      if (!number || !std::isfinite(*number))
        throw InputError{where + ": \"values\" holds '" + shown(item) + "', not a finite number"};
      // The values keep their listed order, and repeats are kept too: a number listed twice takes
      // up two grid steps.
      varied.values.push_back(*number);
    }
    return;
  }
  const json::Value& range = *entry.find("range");
  const std::string here = where + ", \"range\"";
  if (!range.isObject())
    throw InputError{here + ": must be {\"from\": A, \"to\": B, \"count\": N, \"scale\": \"linear\"|\"log\"}"};
  onlyMembers(range, here, {"from", "to", "count", "scale"}, "from, to, count, scale");
  const double from = finiteNumber(range, "from", here);
  const double to = finiteNumber(range, "to", here);
  const json::Value* count = range.find("count");
  if (!count) throw InputError{here + ": \"count\" is missing"};
  // Two is the least count because the range functions divide by count - 1. The upper bound limits
  // how many values one range can allocate.
  const long n = static_cast<long>(wholeNumber(*count, here + ": \"count\"", 2, 1000000));
  std::string scale = "linear";
  if (const json::Value* s = range.find("scale")) {
    if (!s->isString() || (s->text != "linear" && s->text != "log"))
      throw InputError{here + ": \"scale\" must be \"linear\" or \"log\", not '" + shown(*s) + "'"};
    scale = s->text;
  }
  if (!(from < to)) throw InputError{here + ": \"from\" must be below \"to\""};
  if (scale == "log") {
    // The logarithmic range is built from powers of to / from. With "from" above 0 and below "to",
    // the ratio is finite or overflowing but above 1. From 1 to 100 with count 3 gives 1, 10, 100,
    // where a linear range gives 1, 50.5, 100.
    if (!(from > 0)) throw InputError{here + ": a logarithmic range needs \"from\" above 0"};
    varied.values = logarithmicRange(from, to, n);
    varied.logarithmic = true;
  } else {
    varied.values = linearRange(from, to, n);
  }
}

void readSample(const json::Value& sample, const std::string& where, VariedParameter& varied) {
  const std::string here = where + ", \"sample\"";
  if (!sample.isObject())
    throw InputError{here + ": must be an object with \"law\": \"uniform\", \"normal\" or \"log-uniform\""};
  const json::Value* law = sample.find("law");
  if (!law || !law->isString())
    throw InputError{here + ": \"law\" must be \"uniform\", \"normal\" or \"log-uniform\""};
  // A sampled parameter keeps its `values` list empty. The flag makes the other functions draw
  // from the law for each run instead of indexing a grid.
  varied.sampled = true;
  if (law->text == "normal") {
    // The permitted members depend on the law, so they are checked once it is known: "low" is
    // refused for a normal law and "sd" for a uniform one.
    onlyMembers(sample, here, {"law", "mean", "sd"}, "law, mean, sd");
    varied.law = {SampleLaw::Kind::normal, finiteNumber(sample, "mean", here),
                  finiteNumber(sample, "sd", here)};
    // Zero is allowed and makes each draw equal the mean. The two laws below are stricter and need
    // a real interval.
    if (!(varied.law.second >= 0)) throw InputError{here + ": \"sd\" cannot be negative"};
    return;
  }
  if (law->text != "uniform" && law->text != "log-uniform")
    throw InputError{here + ": unknown law '" + law->text + "' (uniform, normal, log-uniform)"};
  onlyMembers(sample, here, {"law", "low", "high"}, "law, low, high");
  const bool logarithmic = law->text == "log-uniform";
  varied.law = {logarithmic ? SampleLaw::Kind::logUniform : SampleLaw::Kind::uniform,
                finiteNumber(sample, "low", here), finiteNumber(sample, "high", here)};
  varied.logarithmic = logarithmic;
  if (!(varied.law.first < varied.law.second))
    throw InputError{here + ": \"low\" must be below \"high\""};
  // draw() computes low (high / low)^u, which needs a positive low. Between 1 and 100, u = 0.5
  // gives 10.
  if (logarithmic && !(varied.law.first > 0))
    throw InputError{here + ": a log-uniform law needs \"low\" above 0"};
}

VariedParameter readVaried(const json::Value& entry, const std::string& where) {
  if (!entry.isObject())
    throw InputError{where + ": must be an object {\"parameter\": NAME, \"block\": ..., "
                     "\"values\" | \"range\" | \"sample\": ...}"};
  onlyMembers(entry, where, {"parameter", "block", "values", "range", "sample"},
              "parameter, block, values, range, sample");
  VariedParameter varied;
  const json::Value* name = entry.find("parameter");
  // Names that indexOf does not know are refused here, so applyValues can later use the index
  // without testing it for a negative value.
  if (!name || !name->isString() || simulator::Parameters::indexOf(name->text) < 0)
    throw InputError{where + ": \"parameter\" must name a parameter (g, l3, lS, m2, m3, I3S3, "
                     "mii, b), not '" + (name ? shown(*name) : std::string("nothing")) + "'"};
  varied.parameter = name->text;
  const json::Value* block = entry.find("block");
  if (!block || !block->isString() ||
      (block->text != "plant" && block->text != "controller" && block->text != "both"))
    throw InputError{where + ": \"block\" must be \"plant\", \"controller\" or \"both\", not '" +
                     (block ? shown(*block) : std::string("nothing")) + "'"};
  varied.target = block->text == "plant"        ? Target::plant
                  : block->text == "controller" ? Target::controller
                                                : Target::both;
  // l3 belongs to the controller's dialog alone
  if (varied.parameter == "l3" && varied.target != Target::controller)
    throw InputError{where + ": l3 is read by the controller's block only (\"block\": \"controller\")"};
  // The kinds are counted before any is read, so that an entry with both "values" and "sample" is
  // refused instead of one silently winning.
  const int kinds = (entry.find("values") ? 1 : 0) + (entry.find("range") ? 1 : 0) +
                    (entry.find("sample") ? 1 : 0);
  if (kinds != 1)
    throw InputError{where + ": needs exactly one of \"values\", \"range\" and \"sample\""};
  if (const json::Value* sample = entry.find("sample")) readSample(*sample, where, varied);
  else readGrid(entry, where, varied);
  return varied;
}

// For a single block, the two comparisons must agree: target controller with role controller
// compares false with false and so matches, while target controller with role plant does not.
bool reaches(Target target, simulator::BlockRole role) {
  return target == Target::both ||
         (target == Target::plant) == (role == simulator::BlockRole::plant);
}

}  // namespace

// Sixteen hexadecimal digits and the terminating null fill the 17 characters. The zero padding
// matters because hashes are compared as text: a hash of 255 becomes 00000000000000ff.
std::string hashText(const Study& study) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(study.hash));
  return text;
}

// The block's name is the prefix unless both blocks are varied: "plant.m2", or plain "m2".
// parseStudy refuses overlapping entries, so two varied parameters cannot share a column name.
std::string VariedParameter::column() const {
  return target == Target::both ? parameter : std::string(targetName(target)) + "." + parameter;
}

Study parseStudy(const std::string& text, const std::string& path) {
  Study study;
  study.path = path;
  // The hash is taken over the raw text and not the parsed values. Changing even a space in the
  // study file makes it another study for the shard check.
  study.hash = simulator::fnv1a64(text);
  std::string error;
  auto file = json::parse(text, &error);
  if (!file) throw InputError{path + ": not valid JSON (" + error + ")"};
  if (!file->isObject()) throw InputError{path + ": a study is a JSON object {\"base\": ..., \"vary\": [...]}"};
  onlyMembers(*file, path, {"base", "vary", "samples", "seed"}, "base, vary, samples, seed");

  // the base run, read as an object of simulate's options with their checks and messages
  if (const json::Value* base = file->find("base")) study.base = *base;
  else study.base.kind = json::Value::Kind::Object;
  // These settings serve to check the base early and to derive the two fields below. settingsOfRun
  // reads the base afresh for each run.
  simulator::SimulateSettings settings;
  try {
    simulator::readRunOptions(study.base, settings);
    simulator::checkRunSettings(settings, "");
  } catch (const InputError& e) {
    throw InputError{path + ", \"base\": " + e.reason};
  }
  // This flag decides whether the settling columns exist, in the column names and in the rows
  // alike.
  study.restToRest = settings.trajectory->move().has_value();
  study.baseParameters = settings.parameters;

  // the varied parameters
  const json::Value* vary = file->find("vary");
  if (!vary || !vary->isArray() || vary->items.empty())
    throw InputError{path + ": \"vary\" must be a non-empty list of varied parameters"};
  bool anySampled = false;
  // The product is kept as a double because several large grids could overflow an integer before
  // the limit is tested: four grids of 1000000 values would give 10^24 cells.
  double cells = 1;
  for (std::size_t i = 0; i < vary->items.size(); ++i) {
    VariedParameter varied =
        readVaried(vary->items[i], path + ", \"vary\"[" + std::to_string(i) + "]");
    // "plant.m2" and "controller.m2" may both be varied, but "m2" for both blocks clashes with
    // either. Without this check the later entry would overwrite the earlier one in applyValues,
    // and the row would show a value that was not used.
    for (const VariedParameter& earlier : study.varied)
      if (earlier.parameter == varied.parameter &&
          (earlier.target == varied.target || earlier.target == Target::both ||
           varied.target == Target::both))
        throw InputError{path + ", \"vary\"[" + std::to_string(i) + "]: " + varied.column() +
                         " overlaps " + earlier.column() + ", varied already"};
    anySampled = anySampled || varied.sampled;
    if (!varied.sampled) cells *= static_cast<double>(varied.values.size());
    study.varied.push_back(std::move(varied));
  }
  // "samples" without a sampled parameter is refused because it would repeat the same grid cell
  // with the same values.
  if (const json::Value* samples = file->find("samples")) {
    if (!anySampled)
      throw InputError{path + ": \"samples\" needs a sampled parameter (\"sample\": {...})"};
    study.samples = wholeNumber(*samples, path + ": \"samples\"", 1, static_cast<double>(kMaxRuns));
  } else if (anySampled) {
    throw InputError{path + ": a sampled parameter needs \"samples\": N, the runs per grid cell"};
  }
  if (const json::Value* seed = file->find("seed"))
    study.seed = static_cast<std::uint64_t>(
        wholeNumber(*seed, path + ": \"seed\"", 0, simulator::kLargestSeed));
  // Grids of 3 and 4 values with 10 samples per cell give 120 runs. The limit is tested before the
  // cast to an integer.
  const double runs = cells * static_cast<double>(study.samples);
  if (runs > static_cast<double>(kMaxRuns))
    throw InputError{path + ": the study has " + json::formatNumber(runs) + " runs, more than " +
                     std::to_string(kMaxRuns)};
  study.runCount = static_cast<long long>(runs);

  // This comes last because it walks the runs, and for that it needs the run count, the seed, the
  // samples and the varied list in their final state.
  if (std::string why = impossibleRun(study); !why.empty()) throw InputError{path + ": " + why};
  return study;
}

Study readStudy(const std::string& path) {
  std::string text, error;
  if (!simulator::input::readWholeFile(path, simulator::input::kMaxJsonFileBytes, text, error))
    throw InputError{error};
  return parseStudy(text, path);
}

// Consecutive runs share a grid cell for `samples` runs. With grids of 3 and 4 values and 10
// samples, run 57 falls in cell 5, whose indices are 1 and 1. Only the grid parameters take part
// in the indices.
std::vector<double> valuesOfRun(const Study& study, long long run) {
  std::vector<long> counts;
  for (const VariedParameter& v : study.varied)
    if (!v.sampled) counts.push_back(static_cast<long>(v.values.size()));
  const std::vector<long> cell = gridIndices(counts, run / study.samples);
  // The generator is built anew from the seed and the run number, so the values do not depend on
  // which runs came before. Draws follow the order of the varied list, so reordering its sampled
  // entries changes the numbers they receive.
  simulator::NormalGenerator generator = runGenerator(study.seed, run);
  std::vector<double> values;
  values.reserve(study.varied.size());
  // The cell's indices cover the grid parameters alone, so they need a counter of their own that
  // skips the sampled ones.
  std::size_t grid = 0;
  for (const VariedParameter& v : study.varied) {
    if (v.sampled) values.push_back(draw(v.law, generator));
    else values.push_back(v.values[static_cast<std::size_t>(cell[grid++])]);
  }
  return values;
}

// values[i] belongs to study.varied[i], so both lists must have the same order and length. A
// target of both writes the same number into the two blocks, and parameters that are not varied
// keep what they had.
void applyValues(const Study& study, const std::vector<double>& values,
                 simulator::BlockParameters& parameters) {
  for (std::size_t i = 0; i < study.varied.size(); ++i) {
    const VariedParameter& v = study.varied[i];
    const int index = simulator::Parameters::indexOf(v.parameter);
    for (simulator::BlockRole role : {simulator::BlockRole::controller, simulator::BlockRole::plant})
      if (reaches(v.target, role)) parameters.of(role).values[static_cast<std::size_t>(index)] = values[i];
  }
}

void settingsOfRun(const Study& study, long long run, simulator::SimulateSettings& settings) {
  simulator::readRunOptions(study.base, settings);
  const std::vector<double> values = valuesOfRun(study, run);
  applyValues(study, values, settings.parameters);
  // A change carries a full parameter set. Without this loop the varied parameters would jump back
  // to the change's own values at its time, in the middle of the run.
  for (simulator::ParameterChange& change : settings.changes)
    applyValues(study, values, change.parameters);
  // The check and the step plan come after the values are in place, so that they judge the run as
  // it will be carried out and not the base.
  simulator::checkRunSettings(settings, "");
  std::string tooMany;
  settings.plan = simulator::planSteps(settings, tooMany, "");
  if (!tooMany.empty()) throw InputError{tooMany};
}

std::string impossibleRun(const Study& study) {
  // the base's changes hold full parameter sets: each is checked with the run's values too
  simulator::SimulateSettings settings;
  simulator::readRunOptions(study.base, settings);
  // The walk covers the runs in order and stops at the first impossible one, so its cost grows
  // with the run count. Sampled values are tested as they will be drawn, since valuesOfRun gives
  // the same numbers again later.
  for (long long run = 0; run < study.runCount; ++run) {
    const std::vector<double> values = valuesOfRun(study, run);
    std::string where = "run " + std::to_string(run) + " (";
    for (std::size_t i = 0; i < values.size(); ++i)
      where += (i ? ", " : "") + study.varied[i].column() + " = " + json::formatNumber(values[i]);
    where += "): ";
    // A new copy of the base for each run keeps one run's values out of the next. The changes
    // below are copied for the same reason.
    simulator::BlockParameters start = study.baseParameters;
    applyValues(study, values, start);
    if (std::string why = simulator::impossibleParameter(start); !why.empty()) return where + why;
    for (const simulator::ParameterChange& change : settings.changes) {
      simulator::BlockParameters later = change.parameters;
      applyValues(study, values, later);
      if (std::string why = simulator::impossibleParameter(later); !why.empty())
        return where + "from t = " + json::formatNumber(change.time) + " s: " + why;
    }
  }
  return "";
}

}  // namespace sweep
