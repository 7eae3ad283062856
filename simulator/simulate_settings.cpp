// The run's options read from JSON values (a command line's, an object of options, a saved
// operating point's) and checked before the run; the files they name; the operating point file of
// both versions.
#include "simulator/simulate_settings.h"

#include <algorithm>
#include <cinttypes>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/matrix.h"
#include "simulator/bounded_input.h"
#include "simulator/input_error.h"
#include "simulator/mx_json.h"
#include "simulator/parameter_checks.h"

namespace simulator {
namespace {

// Fills the settings of a run from JSON values and refuses bad ones by throwing InputError.
// Command-line options, an options object and a saved operating point go through the same option
// reader, with a Source that sets the message prefix and the accepted table forms. Accepted names
// are recorded in `given`, so an operating point loaded afterwards fills in what was not given,
// and the final check can refuse options that do not fit the solver. The writers at the end use
// the names and forms the readers accept, so both sides must change together.
constexpr const char* kOperatingPointKey = "quarvelin_operating_point";

// An unreadable file and malformed JSON both end in an InputError that names the option, so
// callers get a parsed value or do not return here. kMaxJsonFileBytes is handed to the reader as
// the bound on the file's size.
json::Value readJsonFile(const std::string& option, const std::string& path) {
  std::string text, error;
  if (!input::readWholeFile(path, input::kMaxJsonFileBytes, text, error))
    throw InputError{option + ": " + error};
  auto value = json::parse(text, &error);
  if (!value) throw InputError{option + " " + path + ": not valid JSON (" + error + ")"};
  return std::move(*value);
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN matches another with the same
// bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How a value is shown in a message: a text or a number as written, anything else as JSON.
std::string shown(const json::Value& value) {
  // A value that carries its own text, such as a number read from a file, is quoted as the user
  // wrote it instead of being formatted again.
  return value.isString() || !value.text.empty() ? value.text : json::write(value);
}

// Where the options come from, for the messages: "--t-end" on the command line, "t-end" in an
// object of options, and the file's name before it in an operating point.
struct Source {
  std::string prefix;
  bool operatingPoint = false;  // a table may be named by its file (relative to `folder`)
  std::string folder;
  bool tableFiles = true;  // a text ending in .csv names a file (not in an object of options)
  bool readSavedTable = true;  // false: an operating point's table reference is only checked
  std::string label(const std::string& name) const { return prefix + name; }
};

// `what` completes the sentence for whatever was expected, not just for times: "--zero-crossing
// needs on or off, not 'yes'".
std::string seconds(const std::string& label, const json::Value& v, const char* what) {
  return label + " needs " + what + ", not '" + shown(v) + "'";
}

// The sign is not checked here, because an end time may be negative; options that need a positive
// time test that themselves afterwards.
double readTime(const std::string& label, const json::Value& value) {
  auto number = json::numberOf(value);
  if (!number || !std::isfinite(*number))
    throw InputError{seconds(label, value, "a finite number of seconds")};
  return *number;
}

// A list of four finite numbers.
std::optional<std::array<double, 4>> fourNumbers(const json::Value& value) {
  if (!value.isArray() || value.items.size() != 4) return std::nullopt;
  std::array<double, 4> x{};
  for (int k = 0; k < 4; ++k) {
    auto n = json::numberOf(value.items[k]);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    x[k] = *n;
  }
  return x;
}

// Parameter values by name from one JSON object into the blocks in `roles`; the keys in
// `skip` are read elsewhere.
void readParameterValues(const std::string& where, const json::Value& object,
                         BlockParameters& parameters, std::initializer_list<BlockRole> roles,
                         std::initializer_list<const char*> skip) {
  for (const auto& [name, value] : object.members) {
    const std::string& member = name;  // a structured binding is not captured by clang 14
    if (std::any_of(skip.begin(), skip.end(), [&](const char* key) { return member == key; }))
      continue;
    // The index is the same for both blocks, so one lookup serves each role in `roles`. Whether
    // the number is possible is judged later by impossibleParameter on the whole set, because some
    // conditions combine several parameters.
    int index = Parameters::indexOf(name);
    if (index < 0)
      throw InputError{where + ": '" + name +
                       "' is not a parameter (g, l3, lS, m2, m3, I3S3, mii, b) nor \"plant\", "
                       "\"controller\""};
    auto number = json::numberOf(value);
    if (!number) throw InputError{where + ": parameter '" + name + "' must be a number"};
    for (BlockRole role : roles) parameters.of(role).values[index] = *number;
  }
}

// Names for both blocks, then the members "controller" and "plant" for one each.
void readBlockParameters(const std::string& where, const json::Value& object,
                         BlockParameters& parameters, const char* ownKey) {
  // The shared names are read first so that a block's own member can override them: {"m3": 1,
  // "plant": {"m3": 2}} leaves 1 in the controller and 2 in the plant. The skip list is compared
  // with std::string, which must not be given a null pointer, so a missing ownKey is replaced by a
  // harmless repeat of "changes".
  readParameterValues(where, object, parameters, {BlockRole::controller, BlockRole::plant},
                      {"changes", "plant", "controller", ownKey ? ownKey : "changes"});
  for (BlockRole role : {BlockRole::controller, BlockRole::plant}) {
    const json::Value* block = object.find(roleName(role));
    if (!block) continue;
    const std::string here = where + ", \"" + roleName(role) + "\"";
    if (!block->isObject()) throw InputError{here + ": must be an object of parameters by name"};
    // Nothing is skipped inside a block's own object, so "t", "changes" or a nested block there is
    // refused as an unknown parameter.
    readParameterValues(here, *block, parameters, {role}, {});
  }
}

void readParameterObject(const std::string& where, const json::Value& file,
                         SimulateSettings& settings) {
  if (!file.isObject()) throw InputError{where + ": must be a JSON object of parameters by name"};
  // A parameter object replaces the earlier parameters and changes as a whole. Without this reset,
  // values from a params option read before would show through wherever the new object names
  // nothing.
  settings.parameters = BlockParameters{};
  settings.changes.clear();
  settings.changesGiven = json::Value{};
  readBlockParameters(where, file, settings.parameters, nullptr);
  if (std::string why = impossibleParameter(settings.parameters); !why.empty())
    throw InputError{where + ": " + why};
  const json::Value* changes = file.find("changes");
  if (!changes) return;
  if (!changes->isArray())
    throw InputError{where + ": \"changes\" must be a list of {\"t\":time, name:value, ...}"};
  // This copy keeps the list in the order it was given; the sorted, completed sets go into
  // settings.changes.
  settings.changesGiven = *changes;
  // each change is applied over the parameters that hold before it, in the order of time
  std::vector<const json::Value*> ordered;
  for (const json::Value& change : changes->items) {
    // The sort and the loop after it dereference each "t" unchecked, so the whole list has to pass
    // this test first.
    const json::Value* t = change.isObject() ? change.find("t") : nullptr;
    if (!t || !json::numberOf(*t) || !std::isfinite(*json::numberOf(*t)))
      throw InputError{where + ": each of \"changes\" must be an object with a finite time \"t\""};
    ordered.push_back(&change);
  }
  // A stable sort keeps changes at the same time in their listed order, so the later one in the
  // list is applied on top of the earlier.
  std::stable_sort(ordered.begin(), ordered.end(), [](const json::Value* a, const json::Value* b) {
    return *json::numberOf(*a->find("t")) < *json::numberOf(*b->find("t"));
  });
  // `current` is carried from change to change. With m3 = 1 at the start, {"t": 2, "m3": 3} and
  // {"t": 1, "b": 0.5} give the set m3 = 1, b = 0.5 at 1 s and m3 = 3, b = 0.5 at 2 s.
  BlockParameters current = settings.parameters;
  for (const json::Value* change : ordered) {
    const double t = *json::numberOf(*change->find("t"));
    readBlockParameters(where + ", \"changes\"", *change, current, "t");
    // The set is checked after each change, since a change that is harmless alone can be
    // impossible together with the values already in force.
    if (std::string why = impossibleParameter(current); !why.empty())
      throw InputError{where + ", \"changes\" from t = " + json::formatNumber(t) + " s: " + why};
    // The entry holds complete sets for both blocks, not just what changed, so a change can be
    // applied without looking at those before it.
    settings.changes.push_back({t, current});
  }
}

// Declared ahead because the table reader below compares hashes as text before the definition
// appears.
std::string hashText(std::uint64_t hash);

// The table of the file `path`; with `expectedHash`, a table whose FNV-1a hash differs is
// refused before it is read as a table.
void setTrajectoryFromFile(const std::string& label, const std::string& path,
                           SimulateSettings& settings, const std::string* expectedHash = nullptr) {
  std::string text, error;
  if (!readTableFile(path, text, error))
    throw InputError{label + ": the trajectory file: " + error};
  // The hash is taken from the same bytes that are parsed below, not from a second reading of the
  // file.
  if (expectedHash && hashText(fnv1a64(text)) != *expectedHash)
    throw InputError{label + ": the table '" + path +
                     "' is not the one the state was saved with (its FNV-1a hash differs); "
                     "--trajectory runs with it anyway"};
  settings.trajectory = trajectoryFromTable(path, text);
  // The text is moved only after the table has been made from it. It is kept because
  // runOptionsText hashes it when the state is saved.
  settings.trajectorySource = {TrajectorySource::Kind::file, path, std::move(text)};
}

std::string hashText(std::uint64_t hash) {
  char buffer[20];
  // Sixteen digits with leading zeros and the terminator fit the 20 bytes. The padding matters:
  // 0xab becomes 00000000000000ab, and the reader of a saved table insists on 16 digits and
  // compares them as text.
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, hash);
  return buffer;
}

// The trajectory `make` makes; in an operating point its message (a name that is no built-in
// one, a table that is wrong) is prefixed by the file and the option, as every other there.
template <typename Make>
std::unique_ptr<Trajectory> named(const Source& source, const std::string& label, Make make) {
  // Elsewhere the exception passes through unchanged; only an operating point needs its file and
  // option put in front of the reason.
  if (!source.operatingPoint) return make();
  try {
    return make();
  } catch (const InputError& error) {
    throw InputError{label + ": " + error.reason};
  }
}

void readTrajectory(const Source& source, const json::Value& value, SimulateSettings& settings) {
  const std::string label = source.label(run_option::kTrajectory);
  if (value.isString()) {
    const std::string& name = value.text;
    // The name must be longer than the ending itself, so ".csv" alone is looked up as a built-in
    // name. The comparison is case-sensitive.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
      // a request names no path on the machine that runs it: its table comes as text
      if (!source.tableFiles)
        throw InputError{label + ": a table is given here as {\"csv\": TEXT}, not as the file '" +
                         name + "'"};
      setTrajectoryFromFile(label, name, settings);
    } else {
      settings.trajectory = named(source, label, [&] { return makeTrajectory(name); });
      settings.trajectorySource = {TrajectorySource::Kind::builtIn, name, ""};
    }
    return;
  }
  const json::Value* table = value.isObject() ? value.find("csv") : nullptr;
  // Exactly one member is accepted, so a misspelt or extra key beside "csv" is refused instead of
  // being ignored.
  if (table && table->isString() && value.members.size() == 1) {
    settings.trajectory =
        named(source, label, [&] { return trajectoryFromTable("the table given", table->text); });
    settings.trajectorySource = {TrajectorySource::Kind::table, "the table given", table->text};
    return;
  }
  // an operating point names its table by the file, relative to its own folder, and its hash
  const json::Value* file = value.isObject() ? value.find("file") : nullptr;
  const json::Value* hash = value.isObject() ? value.find("fnv1a64") : nullptr;
  if (source.operatingPoint && file && file->isString() && hash && hash->isString()) {
    // An empty path would name the folder itself, and a zero character would cut the path short
    // where it is passed on as a C string.
    if (value.members.size() != 2 || file->text.empty() ||
        file->text.find('\0') != std::string::npos)
      throw InputError{label + ": a saved table is {\"file\": PATH, \"fnv1a64\": HASH}, not " +
                       json::write(value)};
    // Capital digits are refused because the hash is later compared as text with hashText's
    // output, which is lower case.
    if (hash->text.size() != 16 ||
        hash->text.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw InputError{label + ": \"fnv1a64\" must be 16 hexadecimal digits, not " +
                       json::write(*hash)};
    // The path is joined and tidied as text, without touching the disk: folder "runs" with
    // "../tables/a.csv" gives "tables/a.csv". An absolute path in the file replaces the folder.
    std::string path = (std::filesystem::path(source.folder) / file->text).lexically_normal().string();
    // With readSavedTable off, the reference has been checked for form only, and
    // settings.trajectory keeps what it had.
    if (source.readSavedTable) setTrajectoryFromFile(label, path, settings, &hash->text);
    return;
  }
  throw InputError{label + " needs a built-in name, a file ending in .csv or {\"csv\": TEXT}, not " +
                   json::write(value)};
}

double nonNegative(const std::string& label, const json::Value& value, const char* what) {
  auto number = json::numberOf(value);
  if (!number || !std::isfinite(*number) || *number < 0)
    throw InputError{seconds(label, value, what)};
  return *number;
}

// One run option by its long name; false for a name that is not one.
bool readRunOption(const Source& source, const std::string& name, const json::Value& value,
                   SimulateSettings& settings, const std::string& paramsWhere = "") {
  namespace o = run_option;
  const std::string label = source.label(name);
  if (name == o::kEndTime) {
    settings.endTime = readTime(label, value);
  } else if (name == o::kStep) {
    settings.step = readTime(label, value);
    if (!(settings.step > 0)) throw InputError{label + " must be a positive number of seconds"};
  } else if (name == o::kSolver) {
    // Adaptive names are tried first. They leave the fixed-step solver null and store the name in
    // the adaptive options, so `solver` must not be dereferenced before adaptive() has been asked.
    if (value.isString() && isAdaptiveSolver(value.text)) {
      if (std::string missing = adaptiveSolversMissing(); !missing.empty())
        throw InputError{label + " " + value.text + ": " + missing};
      settings.solver = nullptr;
      settings.adaptiveOptions.solver = value.text;
    } else {
      settings.solver = value.isString() ? solverNamed(value.text) : nullptr;
      if (!settings.solver)
        throw InputError{label + ": unknown solver '" + shown(value) +
                         "' (rk4, heun, euler, dopri5, bs23 or bdf)"};
    }
  } else if (name == o::kRtol) {
    auto number = json::numberOf(value);
    // The comparisons are negated so that NaN, for which both are false, is refused along with 0
    // and 1.
    if (!number || !(*number > 0) || !(*number < 1))
      throw InputError{seconds(label, value, "a relative tolerance above 0 and below 1")};
    settings.adaptiveOptions.rtol = *number;
  } else if (name == o::kAtol) {
    std::vector<double> atol;
    // One number stands alone; a list is copied item by item, with NaN for an item that is no
    // number. The finiteness test below then refuses it, so no separate error path is needed. Any
    // other kind of value leaves the vector empty, which the size test refuses.
    if (auto number = json::numberOf(value)) atol.push_back(*number);
    else if (value.isArray())
      for (const json::Value& item : value.items)
        atol.push_back(json::numberOf(item).value_or(NAN));
    const bool good = (atol.size() == 1 || atol.size() == kStateCount) &&
                      std::all_of(atol.begin(), atol.end(),
                                  [](double a) { return a >= 0 && std::isfinite(a); });
    if (!good)
      throw InputError{seconds(label, value,
                               "one number >= 0, or six (x12,fi23,x12t,fi23t,epsil1,epsil2)")};
    settings.adaptiveOptions.atol = atol;
  } else if (name == o::kMaxStep || name == o::kInitialStep || name == o::kOutputStep) {
    // The three step options share one check and differ only in the field that the conditional
    // expression below selects for the assignment.
    auto number = json::numberOf(value);
    if (!number || !std::isfinite(*number) || !(*number > 0))
      throw InputError{seconds(label, value, "a positive number of seconds")};
    (name == o::kMaxStep       ? settings.adaptiveOptions.maxStep
     : name == o::kInitialStep ? settings.adaptiveOptions.initialStep
                               : settings.adaptiveOptions.outputStep) = *number;
  } else if (name == o::kZeroCrossing) {
    if (!value.isString() || (value.text != "on" && value.text != "off"))
      throw InputError{seconds(label, value, "on or off")};
    settings.adaptiveOptions.locateFrictionSwitch = value.text == "on";
  } else if (name == o::kTrajectory) {
    readTrajectory(source, value, settings);
  } else if (name == o::kInitialState) {
    // fourNumbers answers empty for a wrong count, a non-number or a non-finite item, so one test
    // covers them.
    settings.x0 = fourNumbers(value);
    if (!settings.x0)
      throw InputError{seconds(label, value, "four finite numbers x12,fi23,x12t,fi23t")};
  } else if (name == o::kParams) {
    readParameterObject(paramsWhere.empty() ? label : paramsWhere, value, settings);
  } else if (name == o::kF12Limit) {
    settings.between.f12Limit = nonNegative(label, value, "a finite force of 0 N or more");
  } else if (name == o::kM23Limit) {
    settings.between.m23Limit = nonNegative(label, value, "a finite moment of 0 N m or more");
  } else if (name == o::kNoise) {
    auto deviations = fourNumbers(value);
    if (!deviations || std::any_of(deviations->begin(), deviations->end(),
                                   [](double d) { return d < 0; }))
      throw InputError{seconds(label, value,
                               "four standard deviations of 0 or more for x12,fi23,x12t,fi23t")};
    settings.between.noise = deviations;
  } else if (name == o::kNoisePeriod) {
    settings.between.noisePeriod = readTime(label, value);
    if (!(settings.between.noisePeriod > 0))
      throw InputError{label + " must be a positive number of seconds"};
  } else if (name == o::kSeed) {
    auto number = json::numberOf(value);
    // The tests run before the cast, which is defined only for values that the integer type can
    // hold. NaN fails the negated comparison and infinity the upper bound; 2.5 fails because trunc
    // gives 2.
    if (!number || !(*number >= 0) || *number > kLargestSeed || *number != std::trunc(*number))
      throw InputError{seconds(label, value, "a whole number from 0 to 9007199254740992")};
    settings.between.seed = static_cast<std::uint64_t>(*number);
  } else if (name == o::kStepLimit) {
    auto number = json::numberOf(value);
    // Zero is refused here, since a limit of 0 in the run's report stands for no limit.
    if (!number || !(*number >= 1) || *number > kMaxSteps || *number != std::trunc(*number))
      throw InputError{seconds(label, value, "a whole number of steps from 1 to 100000000")};
    settings.maxSteps = static_cast<long long>(*number);
  } else {
    return false;
  }
  // Reached only when the value was accepted. continueFrom uses the set to decide what the
  // operating point may fill in, and checkRunSettings to find options that do not fit the solver.
  settings.given.insert(name);
  return true;
}

void readRunOptionsFrom(const Source& source, const json::Value& options,
                        SimulateSettings& settings, const std::set<std::string>& skip) {
  if (!options.isObject()) throw InputError{source.prefix + "the options must be a JSON object"};
  for (const auto& [name, value] : options.members) {
    // A skipped option is not read at all, so a saved table that the command line overrides need
    // not exist any more.
    if (skip.count(name)) continue;
    if (!readRunOption(source, name, value, settings))
      throw InputError{source.prefix + "'" + name +
                       "' is not an option of a run (t-end, step, solver, trajectory, x0, params, "
                       "f12-limit, m23-limit, noise, noise-period, seed, rtol, atol, max-step, "
                       "initial-step, output-step, zero-crossing)"};
  }
}

// A command-line value as the JSON value it stands for: a number token as a number, a list
// "a,b,c,d" (brackets optional) as a list, anything else as a text.
// Reads the numbers of `key` (a list of `count`) from an operating point.
void readNumbers(const std::string& where, const json::Value& file, const char* key,
                 double* out, std::size_t count) {
  // The count must match exactly, because `out` points at a fixed number of doubles in the
  // caller's storage.
  const json::Value* list = file.find(key);
  if (!list || !list->isArray() || list->items.size() != count)
    throw InputError{where + ": \"" + key + "\" must be a list of " + std::to_string(count) +
                     " numbers"};
  for (std::size_t k = 0; k < count; ++k) {
    auto n = json::numberOf(list->items[k]);
    if (!n || !std::isfinite(*n))
      throw InputError{where + ": \"" + key + "\" must hold finite numbers"};
    out[k] = *n;
  }
}

std::optional<MeasurementNoise> readGenerator(const std::string& where, const json::Value& file) {
  const json::Value* g = file.find("generator");
  // A missing generator and a null one both mean no noise; checkSavedRun then compares that with
  // the run's noise option.
  if (!g || g->isNull()) return std::nullopt;
  const std::string here = where + ": \"generator\"";
  const json::Value* name = g->isObject() ? g->find("name") : nullptr;
  if (!name || !name->isString() || name->text != NormalGenerator::kName)
    throw InputError{here + " must name the generator " + NormalGenerator::kName};
  MeasurementNoise noise;
  const json::Value* state = g->find("state");
  if (!state || !state->isArray() || state->items.size() != 4)
    throw InputError{here + ": \"state\" must be four words in hexadecimal"};
  for (int k = 0; k < 4; ++k) {
    const json::Value& word = state->items[k];
    char* end = nullptr;
    if (word.isString() && word.text.size() == 16)
      noise.generator.state[k] = std::strtoull(word.text.c_str(), &end, 16);
    // `end` is still null when the word was not a text of 16 characters, so this test catches a
    // wrong kind, a wrong length and a text that did not parse to its end.
    if (!end || *end != '\0')
      throw InputError{here + ": \"state\" must be four words in hexadecimal"};
  }
  // xoshiro256** never leaves the state of four zero words: its deviates would never come
  if (noise.generator.state == std::array<std::uint64_t, 4>{})
    throw InputError{here + ": \"state\" must not be all zero"};
  // A missing spare and a null one both leave haveSpare as it was, so the generator goes on
  // without a stored deviate.
  const json::Value* spare = g->find("spare");
  if (spare && !spare->isNull()) {
    auto n = json::numberOf(*spare);
    if (!n || !std::isfinite(*n))
      throw InputError{here + ": \"spare\" must be a finite number or null"};
    noise.generator.haveSpare = true;
    noise.generator.spare = *n;
  }
  const json::Value* next = g->find("next_sample");
  // The bound of 9e15 lies below 2^53, about 9.007e15, so the sample number is exact as a double
  // and fits the cast to long long.
  if (!next || !next->isNumber() || next->number < 0 || next->number > 9e15 ||
      next->number != std::trunc(next->number))
    throw InputError{here + ": \"next_sample\" must be a whole number"};
  noise.nextSample = static_cast<long long>(next->number);
  readNumbers(here, *g, "held", noise.held_.data(), 4);
  return noise;
}

// The flags of a chart's activity in a block's SimState (fields named "is_active_..."): 0 or 1.
void checkActivityFlags(const std::string& where, const char* block, const json::Value& state) {
  const json::Value* elements = state.find("elements");
  // A state without an "elements" list has no flags to check here; whether its form can be rebuilt
  // is tested by the caller beforehand.
  if (!elements || !elements->isArray()) return;
  for (const json::Value& element : elements->items) {
    if (!element.isObject()) continue;
    for (const auto& [name, value] : element.members) {
      // rfind with position 0 matches at the start only, so this is a prefix test.
      if (name.rfind("is_active_", 0) != 0) continue;
      const json::Value* data = value.isObject() ? value.find("data") : nullptr;
      bool flag = data && data->isArray() && data->items.size() == 1 &&
                  data->items[0].isNumber() &&
                  (data->items[0].number == 0 || data->items[0].number == 1);
      if (!flag)
        throw InputError{where + ": the " + block + "'s SimState field \"" + name +
                         "\" must be 0 or 1"};
    }
  }
}

// The run a second-version operating point describes, as runOptionsText writes it: every
// option there and readable (a table by its reference only: the file is read when the run
// continues), its step that of the point, its changes still to come, and a generator exactly
// when there is noise, at the sample that the time has reached.
void checkSavedRun(const std::string& where, const std::string& folder, const OperatingPoint& point) {
  namespace o = run_option;
  // These are the options runOptionsText writes for every run, noise period and seed included even
  // when the noise is off, so a missing one means an incomplete file.
  for (const char* name : {o::kStep, o::kSolver, o::kTrajectory, o::kParams, o::kNoisePeriod, o::kSeed})
    if (!point.run.find(name))
      throw InputError{where + ": \"run\" has no \"" + name + "\""};
  // The start comes from the point's own time and states, and the end is chosen anew for the
  // continued run, so neither belongs in the saved options.
  for (const char* name : {o::kEndTime, o::kInitialState})
    if (point.run.find(name))
      throw InputError{where + ": \"run\" holds \"" + name +
                       "\", which an operating point does not keep"};
  // A scratch copy: the options are read for their errors and for the comparisons below, then
  // dropped. continueFrom reads them again for use.
  SimulateSettings saved;
  Source source{where + ": run option ", true, folder, false, false};
  readRunOptionsFrom(source, point.run, saved, {});
  // planSteps keeps the saved step count only if the run's step has the same bits as the point's,
  // so a rounded copy would shift the times of a continued run.
  if (!sameBits(saved.step, point.step))
    throw InputError{where + ": run option step " + json::formatNumber(saved.step) +
                     " is not the point's \"step\" " + json::formatNumber(point.step)};
  // runOptionsText saves the parameters in force at the point and just the changes after it, so a
  // change at or before "time" contradicts the file's own form.
  for (const ParameterChange& change : saved.changes)
    if (!(change.time > point.time))
      throw InputError{where + ": run option params: the change at t = " +
                       json::formatNumber(change.time) + " s is not after \"time\" " +
                       json::formatNumber(point.time) + " s"};
  const BetweenOptions& b = saved.between;
  if (b.noise && !point.noise)
    throw InputError{where + ": \"generator\" is null, but the run has noise"};
  if (!b.noise && point.noise)
    throw InputError{where + ": \"generator\" is given, but the run has no noise"};
  if (point.noise) {
    // after the last major step the next sample is the first one due after it (or, when no
    // step was taken, the one due at it)
    const double due = std::floor(point.time / b.noisePeriod);
    const double next = static_cast<double>(point.noise->nextSample);
    // With time = 1 and a period of 0.25 the quotient is 4, and sample numbers from 3 to 6 pass.
    // The margin leaves room for rounding in the division and for the two cases above.
    if (!(next >= due - 1 && next <= due + 2))
      throw InputError{where + ": \"generator\": \"next_sample\" " + json::formatNumber(next) +
                       " is not the sample due at \"time\" " + json::formatNumber(point.time) +
                       " s with the noise period " + json::formatNumber(b.noisePeriod) + " s"};
  }
}

OperatingPoint readOperatingPointFile(const std::string& option, const std::string& path) {
  json::Value file = readJsonFile(option, path);
  std::string where = option + " " + path;
  const json::Value* version = file.isObject() ? file.find(kOperatingPointKey) : nullptr;
  // A file that is not an object leaves `version` null, so it is refused with the same message as
  // one without the key.
  if (!version || !version->isNumber() || (version->number != 1 && version->number != 2))
    throw InputError{where + ": not an operating point written by --save-state"};
  OperatingPoint point;
  point.version = static_cast<int>(version->number);
  double scalars[4];
  const char* names[4] = {"time", "step", "step_index", "time_base"};
  // The order of `names` fixes the meaning of scalars[0] to scalars[3]. The step index is only
  // tested for being a number here; its value is taken from the text below.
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
  // a whole number as written (not a double's rounding of it) that a double holds exactly,
  // so that the step times are those of the run
  const std::string& indexText = file.find("step_index")->text;
  unsigned long long index = 0;
  // Parsing the written digits as an unsigned integer refuses a sign, a fraction and an exponent:
  // "200" passes, while "-1", "200.0" and "2e2" do not.
  auto [end, ec] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
  if (ec != std::errc() || end != indexText.data() + indexText.size() ||
      index > static_cast<unsigned long long>(kMaxStepIndex))
    throw InputError{where + ": \"step_index\" must be a whole number of steps from 0 to " +
                     json::formatNumber(kMaxStepIndex)};
  point.stepIndex = static_cast<long long>(index);
  if (!(point.timeBase >= 0))
    throw InputError{where + ": \"time_base\" must not be negative"};
  // the time is written as the base plus the steps taken, in exactly these operations
  double stepTime = point.timeBase + static_cast<double>(point.stepIndex) * point.step;
  // With base 0, index 4 and step 0.5 the time must be 2, bit for bit. A time edited by hand
  // without its index fails here instead of starting the run between two steps.
  if (!std::isfinite(stepTime) || std::memcmp(&stepTime, &point.time, sizeof stepTime) != 0)
    throw InputError{where + ": \"time\" " + json::formatNumber(point.time) +
                     " is not \"time_base\" + \"step_index\" * \"step\" (" +
                     json::formatNumber(stepTime) + ")"};
  // The state vector holds the four coordinates and speeds first and the two epsil values after
  // them, so the second list goes in at offset 4.
  readNumbers(where, file, "x", point.states.data(), 4);
  readNumbers(where, file, "epsil", point.states.data() + 4, 2);
  for (const char* block : {"controller", "plant"}) {
    const json::Value* state = file.find(block);
    if (!state) throw InputError{where + ": the " + block + "'s SimState is missing"};
    std::string error;
    // every name and count is checked before an array is made, so the host refuses nothing
    host::mxArray* rebuilt = arrayFromJson(*state, error);
    if (!rebuilt)
      throw InputError{where + ": the " + block + "'s SimState cannot be rebuilt: " + error};
    // The array was a trial to prove that the state can be rebuilt; the JSON itself is what the
    // point keeps. It is freed before the flag check, which may throw.
    host::mxDestroyArray(rebuilt);
    checkActivityFlags(where, block, *state);
    (block[0] == 'c' ? point.controllerState : point.plantState) = *state;
  }
  if (point.version == 2) {
    const json::Value* run = file.find("run");
    if (!run || !run->isObject()) throw InputError{where + ": \"run\" must be an object of options"};
    point.run = *run;
    point.noise = readGenerator(where, file);
    // Run and generator have to be in the point already, because this check compares each with the
    // other and with the point's time.
    checkSavedRun(where, std::filesystem::path(path).parent_path().string(), point);
  }
  return point;
}

// Takes from the operating point what the command line did not give, and says what it overrode.
void continueFrom(const std::string& option, const std::string& path, SimulateSettings& settings) {
  // A reference, not a copy: dropping the saved generator further down must reach settings.loaded.
  // The caller has to have set `loaded` before.
  OperatingPoint& point = *settings.loaded;
  const std::string where = option + " " + path;
  if (point.version == 1) {
    settings.notes.push_back(
        where + " is a first-version operating point: it holds no parameters, pending changes, "
                "trajectory, solver or options between the blocks, so the run takes them from "
                "its options or their defaults");
    // A first-version file contributes its step and nothing else from among the options, and even
    // that gives way to a step on the command line.
    if (!settings.given.count(run_option::kStep)) settings.step = point.step;
    return;
  }
  SimulateSettings saved;
  // Unlike in checkSavedRun, readSavedTable keeps its default of true, so the saved table's file
  // is now opened and its hash compared.
  Source source{where + ": run option ", true,
                std::filesystem::path(path).parent_path().string(), false};
  std::set<std::string> overridden;
  // Names on the command line are collected first, so that they are left out of the reading below
  // and each gets a note.
  for (const auto& [name, value] : point.run.members)
    if (settings.given.count(name)) overridden.insert(name);
  readRunOptionsFrom(source, point.run, saved, overridden);
  for (const std::string& name : overridden)
    settings.notes.push_back("--" + name + " overrides the " + name + " saved in " + path);
  namespace o = run_option;
  // Copies one option if the file has it and the command line did not give it. An option that
  // neither names keeps the default already in settings.
  auto take = [&](const char* name, const std::function<void()>& copy) {
    if (saved.given.count(name) && !settings.given.count(name)) copy();
  };
  take(o::kStep, [&] { settings.step = saved.step; });
  // The pointer and the adaptive name are copied together: one is null when the other is in use,
  // and copying half would mix two solvers.
  take(o::kSolver, [&] {
    settings.solver = saved.solver;
    settings.adaptiveOptions.solver = saved.adaptiveOptions.solver;
  });
  take(o::kRtol, [&] { settings.adaptiveOptions.rtol = saved.adaptiveOptions.rtol; });
  take(o::kAtol, [&] { settings.adaptiveOptions.atol = saved.adaptiveOptions.atol; });
  take(o::kMaxStep, [&] { settings.adaptiveOptions.maxStep = saved.adaptiveOptions.maxStep; });
  take(o::kInitialStep,
       [&] { settings.adaptiveOptions.initialStep = saved.adaptiveOptions.initialStep; });
  take(o::kOutputStep,
       [&] { settings.adaptiveOptions.outputStep = saved.adaptiveOptions.outputStep; });
  take(o::kZeroCrossing, [&] {
    settings.adaptiveOptions.locateFrictionSwitch = saved.adaptiveOptions.locateFrictionSwitch;
  });
  take(o::kTrajectory, [&] {
    // The trajectory is a unique_ptr and can only be moved out of `saved`; its source goes with it
    // so that a later save describes the same trajectory.
    settings.trajectory = std::move(saved.trajectory);
    settings.trajectorySource = saved.trajectorySource;
  });
  // Parameters and pending changes form one option. Giving params on the command line therefore
  // discards the saved changes too.
  take(o::kParams, [&] {
    settings.parameters = saved.parameters;
    settings.changes = saved.changes;
    settings.changesGiven = saved.changesGiven;
  });
  take(o::kF12Limit, [&] { settings.between.f12Limit = saved.between.f12Limit; });
  take(o::kM23Limit, [&] { settings.between.m23Limit = saved.between.m23Limit; });
  take(o::kNoise, [&] { settings.between.noise = saved.between.noise; });
  take(o::kNoisePeriod, [&] { settings.between.noisePeriod = saved.between.noisePeriod; });
  take(o::kSeed, [&] { settings.between.seed = saved.between.seed; });
  // the saved generator goes on only with the noise it was saved with
  bool sameNoise = !settings.given.count(o::kNoise) && !settings.given.count(o::kNoisePeriod) &&
                   !settings.given.count(o::kSeed);
  // Without its noise option, or with another deviation, period or seed, the saved generator state
  // would continue a sequence that the run no longer describes.
  if (!sameNoise || !settings.between.noise) point.noise.reset();
  // saved.between.noise is empty when the command line gave the noise itself, since that option
  // was skipped. The note therefore appears when just the period or the seed was changed.
  if (!sameNoise && settings.between.noise && saved.between.noise)
    settings.notes.push_back("the measurement noise starts again from the seed " +
                             std::to_string(settings.between.seed));
}

// Writes two members without the enclosing braces, so that a caller can put "t" in front of them
// for a change. The member names are the ones readBlockParameters looks for.
void appendParameterSet(std::string& out, const BlockParameters& parameters) {
  out += "\"controller\":";
  appendBlockParameters(out, parameters.controller, BlockRole::controller);
  out += ",\"plant\":";
  appendBlockParameters(out, parameters.plant, BlockRole::plant);
}

}  // namespace

SimulateSettings::SimulateSettings() : solver(solverNamed("rk4")), trajectory(makeTrajectory("sine")) {}

bool readCommandLineOption(const std::string& name, const json::Value& value,
                           SimulateSettings& settings) {
  // The "--" prefix makes messages name the option as typed, and the last flag allows a table to
  // be named by its file.
  return readRunOption(Source{"--", false, "", true}, name, value, settings);
}

void readParameterFile(const std::string& option, const std::string& path,
                       SimulateSettings& settings) {
  // Reads through the same path as the params option, but passes the file's name so that a message
  // points at the file and not just at the option.
  readRunOption(Source{"--", false, "", true}, run_option::kParams, readJsonFile(option, path),
                settings, option + " " + path);
}

// Reads and checks the file without merging it into any settings; loadOperatingPoint does both.
OperatingPoint readOperatingPoint(const std::string& option, const std::string& path) {
  return readOperatingPointFile(option, path);
}

void loadOperatingPoint(const std::string& option, const std::string& path,
                        SimulateSettings& settings) {
  // The point is stored first because continueFrom works on settings.loaded. The command line's
  // own options must already have been read, or `given` would not protect them from the saved
  // values.
  settings.loaded = readOperatingPointFile(option, path);
  continueFrom(option, path, settings);
}

void readRunOptions(const json::Value& options, SimulateSettings& settings) {
  // An options object has no prefix in its messages and may not name a table file; its table has
  // to come as text.
  readRunOptionsFrom(Source{"", false, "", false}, options, settings, {});
}

// Holds the checks that involve several options at once, so it belongs after all sources have been
// read. `prefix` makes the messages fit the place the options came from.
void checkRunSettings(const SimulateSettings& settings, const std::string& prefix) {
  namespace o = run_option;
  const double startTime = settings.startTime();
  // An end equal to the start is accepted, which gives a run of no length.
  if (settings.endTime < startTime)
    throw InputError{prefix + "t-end " + json::formatNumber(settings.endTime) +
                     " is before the start at " + json::formatNumber(startTime) + " s"};
  // the step belongs to the fixed-step solvers, the tolerances to the adaptive ones
  const AdaptiveOptions& a = settings.adaptiveOptions;
  if (!settings.adaptive()) {
    for (const char* name : {o::kRtol, o::kAtol, o::kMaxStep, o::kInitialStep, o::kOutputStep,
                             o::kZeroCrossing})
      if (settings.given.count(name))
        throw InputError{prefix + name + " is an option of the adaptive solvers (dopri5, bs23, "
                         "bdf), not of the fixed-step " + settings.solver->name};
  } else {
    // Tests `given` and not the value, because settings.step also holds a default or a saved step
    // that nobody asked for on this run.
    if (settings.given.count(o::kStep))
      throw InputError{prefix + "step is the fixed step of rk4, heun and euler; the adaptive " +
                       a.solver + " takes " + prefix + "rtol, " + prefix + "atol, " + prefix +
                       "max-step and " + prefix + "initial-step"};
    // The comparison applies only when a largest step was set; a value of 0 counts as unset.
    if (a.maxStep > 0 && a.initialStep > a.maxStep)
      throw InputError{prefix + "initial-step is larger than " + prefix + "max-step"};
    // Ten seconds with an output step of 1e-8 s would be 1e9 rows and is refused before the run
    // starts.
    if (a.outputStep > 0 && (settings.endTime - startTime) / a.outputStep > 1e8)
      throw InputError{prefix + "t-end and " + prefix +
                       "output-step ask for more than 100000000 rows"};
  }
  if (!settings.adaptive()) {
    // a step longer than the run would end it at a time that nobody asked for
    if (settings.endTime > startTime && settings.step > settings.endTime - startTime)
      throw InputError{prefix + "step " + json::formatNumber(settings.step) +
                       " s is longer than the run, from " + json::formatNumber(startTime) +
                       " s to " + prefix + "t-end " + json::formatNumber(settings.endTime) + " s"};
    // the limit is checked on the very step numbers that the loop runs through
    std::string tooMany;
    // The plan itself is dropped here; the call is made for its error text.
    planSteps(settings, tooMany, prefix);
    if (!tooMany.empty()) throw InputError{tooMany};
  }
  // This applies to both kinds of solver, so it stands outside the two branches.
  if (settings.between.noise &&
      (settings.endTime - startTime) / settings.between.noisePeriod > 1e8)
    throw InputError{prefix + "t-end and " + prefix +
                     "noise-period ask for more than 100000000 noise samples"};
}

void appendBlockParameters(std::string& out, const Parameters& parameters, BlockRole role) {
  const ChartDescription& chart = role == BlockRole::controller ? controllerChart() : plantChart();
  out += '{';
  bool first = true;
  for (const char* name : kParameterNames) {
    if (chart.dialogIndexOf(name) < 0) continue;  // l3 only for the controller
    if (!first) out += ',';
    first = false;
    json::appendString(out, name);
    out += ':';
    json::appendNumber(out, parameters[name]);
  }
  out += '}';
}

// Writes the "run" object of an operating point. `current` is the parameter set in force at the
// save, and changes up to `after` are left out because they are already part of it. `stateFolder`
// is the folder the saved table path is made relative to.
std::string runOptionsText(const SimulateSettings& settings, const BlockParameters& current,
                           double after, const std::string& stateFolder) {
  std::string out = "{\"step\":";
  json::appendNumber(out, settings.step);
  out += ",\n \"solver\":";
  json::appendString(out, settings.adaptive() ? settings.adaptiveOptions.solver.c_str()
                                              : settings.solver->name);
  if (settings.adaptive()) {
    // the adaptive solver's options, so that a continuation takes them too
    const AdaptiveOptions& a = settings.adaptiveOptions;
    out += ",\n \"rtol\":";
    json::appendNumber(out, a.rtol);
    // The tolerances are written as a list even when there is one; the reader takes a list of one
    // or of six.
    out += ",\n \"atol\":[";
    for (std::size_t k = 0; k < a.atol.size(); ++k) {
      if (k) out += ',';
      json::appendNumber(out, a.atol[k]);
    }
    out += ']';
    // An unset step option must be left out: the reader refuses 0, so writing it would make the
    // file unreadable.
    if (a.maxStep > 0) {
      out += ",\n \"max-step\":";
      json::appendNumber(out, a.maxStep);
    }
    if (a.initialStep > 0) {
      out += ",\n \"initial-step\":";
      json::appendNumber(out, a.initialStep);
    }
    if (a.outputStep > 0) {
      out += ",\n \"output-step\":";
      json::appendNumber(out, a.outputStep);
    }
    out += ",\n \"zero-crossing\":";
    json::appendString(out, a.locateFrictionSwitch ? "on" : "off");
  }
  out += ",\n \"trajectory\":";
  const TrajectorySource& t = settings.trajectorySource;
  if (t.kind == TrajectorySource::Kind::builtIn) {
    json::appendString(out, t.name);
  } else if (t.kind == TrajectorySource::Kind::table) {
    out += "{\"csv\":";
    json::appendString(out, t.text);
    out += '}';
  } else {
    std::error_code ec;
    // The error_code overloads report a failure through `ec` instead of throwing in the middle of
    // a save.
    auto absolute = std::filesystem::absolute(t.name, ec);
    auto folder = std::filesystem::absolute(stateFolder.empty() ? "." : stateFolder, ec);
    // A table /work/tables/a.csv saved from /work/states becomes ../tables/a.csv, so both folders
    // can move together. The result is empty when no relative path exists, and the name as given
    // is written then.
    std::string relative = absolute.lexically_relative(folder).string();
    out += "{\"file\":";
    json::appendString(out, relative.empty() ? t.name : relative);
    out += ",\"fnv1a64\":";
    // The hash is that of the text the run used, so a file edited since then is refused when the
    // state is loaded.
    json::appendString(out, hashText(fnv1a64(t.text)));
    out += '}';
  }
  out += ",\n \"params\":{";
  appendParameterSet(out, current);
  out += ",\n  \"changes\":[";
  bool first = true;
  for (const ParameterChange& change : settings.changes) {
    // The comparison mirrors the one in checkSavedRun: a change exactly at the saved time is
    // dropped here and would be refused there.
    if (!(change.time > after)) continue;
    out += first ? "\n   {\"t\":" : ",\n   {\"t\":";
    first = false;
    json::appendNumber(out, change.time);
    out += ',';
    appendParameterSet(out, change.parameters);
    out += '}';
  }
  out += "]}";
  const BetweenOptions& b = settings.between;
  if (b.f12Limit) {
    out += ",\n \"f12-limit\":";
    json::appendNumber(out, *b.f12Limit);
  }
  if (b.m23Limit) {
    out += ",\n \"m23-limit\":";
    json::appendNumber(out, *b.m23Limit);
  }
  if (b.noise) {
    out += ",\n \"noise\":[";
    for (int k = 0; k < 4; ++k) {
      if (k) out += ',';
      json::appendNumber(out, (*b.noise)[k]);
    }
    out += "]";
  }
  // Period and seed are written even when there is no noise, because checkSavedRun requires both.
  out += ",\n \"noise-period\":";
  json::appendNumber(out, b.noisePeriod);
  out += ",\n \"seed\":" + std::to_string(b.seed) + "}";
  return out;
}

StepPlan planSteps(const SimulateSettings& settings, std::string& error,
                   const std::string& prefix) {
  // the time of step k is base + k h; a run loaded with the step it was saved with keeps the
  // saved step count, so its times are those of an unbroken run
  StepPlan plan;
  const double h = settings.step;
  if (settings.loaded) {
    // Example: saved at step 4 with h = 0.5 and base 0, step 5 falls at 0 + 5 * 0.5 = 2.5 s.
    // Counting from the saved time instead could round differently from the unbroken run.
    if (std::memcmp(&settings.loaded->step, &h, sizeof h) == 0) {
      plan.base = settings.loaded->timeBase;
      plan.firstStep = settings.loaded->stepIndex;
    } else {
      // With another step the old count no longer fits, so the times are counted from the saved
      // time.
      plan.base = settings.loaded->time;
    }
  }
  // Rounds to the nearest whole step: from 0 to 1 s with h = 0.3, 3.33 becomes 3 and the last step
  // lies at 0.9 s.
  const double last = std::round((settings.endTime - plan.base) / h);
  const double first = static_cast<double>(plan.firstStep);
  // The negated comparison also refuses NaN and an infinite quotient, before the cast to long long
  // that could not represent them.
  if (!(last - first <= kMaxSteps)) {
    error = prefix + "t-end and " + prefix + "step ask for more than " +
            std::to_string(static_cast<long long>(kMaxSteps)) + " steps";
    return plan;
  }
  // The last step is not allowed to fall below the first, so a run whose end rounds down to its
  // start has no steps rather than a negative number.
  plan.lastStep = std::max(plan.firstStep, static_cast<long long>(last));
  return plan;
}

// Builds the second-version file that readOperatingPointFile accepts. The run options and both
// block states must already be valid JSON, since they are inserted as they are.
std::string operatingPointText(const OperatingPoint& point, const std::string& runOptions,
                               const std::string& controllerState, const std::string& plantState) {
  std::string out = "{\"";
  out += kOperatingPointKey;
  out += "\":2,\n\"time\":";
  json::appendNumber(out, point.time);
  out += ",\n\"step\":";
  json::appendNumber(out, point.step);
  out += ",\n\"time_base\":";
  json::appendNumber(out, point.timeBase);
  // The index is written as plain digits, the form that the reader's integer parsing demands; a
  // number format with an exponent would be refused.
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
  out += "],\n\"run\":" + runOptions;
  out += ",\n\"generator\":";
  if (point.noise) {
    const MeasurementNoise& noise = *point.noise;
    out += "{\"name\":";
    json::appendString(out, NormalGenerator::kName);
    out += ",\"state\":[";
    for (int k = 0; k < 4; ++k) {
      if (k) out += ',';
      // The words are written as 16 hexadecimal digits in a text, because a JSON number read as a
      // double cannot hold all 64 bits exactly.
      json::appendString(out, hashText(noise.generator.state[k]));
    }
    out += "],\"spare\":";
    if (noise.generator.haveSpare) json::appendNumber(out, noise.generator.spare);
    else out += "null";
    out += ",\"next_sample\":" + std::to_string(noise.nextSample) + ",\"held\":[";
    for (int k = 0; k < 4; ++k) {
      if (k) out += ',';
      json::appendNumber(out, noise.held()[k]);
    }
    out += "]}";
  } else {
    out += "null";
  }
  out += ",\n\"controller\":" + controllerState + ",\n\"plant\":" + plantState + "\n}\n";
  return out;
}

}  // namespace simulator
