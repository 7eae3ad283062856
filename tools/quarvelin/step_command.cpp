// `quarvelin step`: one chart block, one output step per JSON line of standard input.
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simulator/bounded_input.h"
#include "simulator/chart_blocks.h"
#include "simulator/file_output.h"
#include "simulator/json.h"
#include "simulator/mx_json.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"

namespace cli {

using namespace simulator;

// Turns lines of JSON into calls of one chart block and answers each case with one JSON line.
// runStep reads a line, readCase checks it into a StepCase, parameterArray builds the block's
// parameter values, and resultLine or errorLine writes the answer. A single ChartBlock lives
// through the whole input, so parameters carry over from case to case while inputs must be given
// anew. Set-up happens once, at the first valid case, and must come before any output call.
// Malformed lines are remembered for the exit status without stopping the loop.
const char* const kStepHelp =
    "Usage: quarvelin step --chart c2|c3\n"
    "\n"
    "Evaluates one chart block, one output step per line of standard input. Each line is one\n"
    "case, a JSON object:\n"
    "  c2: {\"x\":[x12,fi23,x12t,fi23t],\"F12\":n,\"M23\":n,\n"
    "       \"params\":{\"g\":n,\"lS\":n,\"m2\":n,\"m3\":n,\"I3S3\":n,\"mii\":n,\"b\":n}}\n"
    "  c3: {\"x\":[4 numbers],\"qd\":[2],\"qdt\":[2],\"qdtt\":[2],\"epsil\":[2],\n"
    "       \"params\":{\"g\":n,\"l3\":n,\"lS\":n,\"m2\":n,\"m3\":n,\"I3S3\":n,\"mii\":n,\"b\":n}}\n"
    "\n"
    "Parameters: step has no defaults, unlike simulate: the first case gives every parameter\n"
    "of its chart, exactly the names above (c2: g, lS, m2, m3, I3S3, mii, b; c3: the same and\n"
    "l3). c3 requires l3 and c2 refuses it: l3 is a dialog parameter of the controller's block\n"
    "only (neither chart's equations use it), and a name that is not a parameter of the chart\n"
    "makes the line malformed, as a missing one does in the first case. A later case may give\n"
    "some parameters or none, and those it gives replace the earlier values. simulate's\n"
    "defaults as a first c2 line (add \"l3\":0.5 for c3):\n"
    "  {\"x\":[0,0,0,0],\"F12\":0,\"M23\":0,\"params\":{\"g\":9.81,\"lS\":0.25,\"m2\":2,\"m3\":0.5,\n"
    "   \"I3S3\":0.010416666666666666,\"mii\":0.1,\"b\":0.5}}\n"
    "\n"
    "A number may also be written as the string \"NaN\", \"Inf\" or \"-Inf\". A parameter\n"
    "given as another string or as a list of numbers reaches the block as that MATLAB value (a\n"
    "char row, a 1-by-n double row), so that the module's own checks answer it. Empty lines\n"
    "are skipped.\n"
    "\n"
    "The block is set up, started and initialized once through mexFunction, at the first case;\n"
    "new parameters reach it as new dialog parameter values and a parameter update; each case\n"
    "is then one output call. One JSON line per case on standard output:\n"
    "  c2: {\"xt\":[4 numbers],\"warnings\":k}\n"
    "  c3: {\"F12\":n,\"M23\":n,\"epsilt\":[2 numbers],\"warnings\":k}\n"
    "where k counts the warnings of that line (their texts go to standard error); numbers\n"
    "parse back to the identical doubles. A case that ends in an error of the block or of\n"
    "MATLAB gives {\"error\":\"TEXT\"} and the block goes on. A line that is not a valid case\n"
    "gives {\"error\":\"line N: ...\"} naming what is wrong (a line longer than 1 MiB\n"
    "is one). After a failed set-up, every later case gets an error naming it.\n"
    "\n"
    "Options:\n"
    "  --chart c2|c3   the chart: c2 the equation of motion, c3 the tracking controller\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0, or 2 when any line was malformed (or for a usage error); 1 when standard\n"
    "input could not be read to its end or standard output could not be written.\n";

namespace {

// One case after its checks: the inputs by port and the parameters given, by dialog index.
struct StepCase {
  // One entry per input port, in the order of the chart's description.
  std::vector<std::vector<double>> inputs;
  // Borrowed pointers into the parsed line, so a StepCase must not be used after that JSON value
  // is gone.
  std::vector<const json::Value*> parameters;  // null where the case gives none
};

// Adds the quotation marks without escaping anything; errorLine escapes the finished message.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The numbers of a port's value: a number for a port of width 1, else a list of `width`.
std::optional<std::vector<double>> portValue(const json::Value& value, int width) {
  std::vector<double> out;
  // A port of width 1 takes a bare number and, by falling through to the list check, also a list
  // of one: 3 and [3] both give {3}.
  if (width == 1) {
    if (auto n = json::numberOf(value)) return std::vector<double>{*n};
    if (!value.isArray()) return std::nullopt;
  }
  // The length must match exactly; three numbers for a port of width 4 are refused, not padded.
  if (!value.isArray() || value.items.size() != static_cast<std::size_t>(width))
    return std::nullopt;
  for (const auto& item : value.items) {
    auto n = json::numberOf(item);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Lists must hold numbers throughout, which parameterArray relies on when it reads the items
// unchecked. An empty list passes, as does any string.
bool isParameterValue(const json::Value& value) {
  if (value.isNumber() || value.isString()) return true;
  if (!value.isArray()) return false;
  for (const auto& item : value.items)
    if (!json::numberOf(item)) return false;
  return true;
}

// The MATLAB value a parameter stands for; a new array owned by the caller.
host::mxArray* parameterArray(const json::Value& value) {
  // Tried before the string case, because a string such as "NaN" stands for a number and must
  // become a double scalar, not a char row.
  if (auto n = json::numberOf(value)) return host::mxCreateDoubleScalar(*n);
  if (value.isString()) return charRowFromText(value.text);
  // The row has one column per item, so an empty list gives a 1-by-0 array.
  host::mxArray* row = host::mxCreateDoubleMatrix(1, value.items.size(), host::mxREAL);
  double* data = host::mxGetPr(row);
  // The dereference needs isParameterValue to have accepted the list first; readCase does that
  // before it stores the parameter.
  for (std::size_t k = 0; k < value.items.size(); ++k) data[k] = *json::numberOf(value.items[k]);
  return row;
}

// Checks one parsed line against the chart; answers the reason when it is not a valid case.
std::optional<std::string> readCase(const json::Value& line, const ChartDescription& chart,
                                    bool firstCase, StepCase& out) {
  if (!line.isObject()) return "a case must be a JSON object";
  out.inputs.assign(chart.inputs.size(), {});
  out.parameters.assign(chart.parameters.size(), nullptr);
  // Kept apart from the values so that a port that was not given can be named in the message.
  std::vector<bool> seen(chart.inputs.size(), false);
  for (const auto& [key, value] : line.members) {
    if (key == "params") {
      if (!value.isObject()) return "\"params\" must be a JSON object";
      for (const auto& [name, parameter] : value.members) {
        // A negative index marks an unknown name, which is how l3 is refused for c2 and accepted
        // for c3.
        int index = chart.dialogIndexOf(name);
        if (index < 0) return quoted(name) + " is not a parameter of " + chart.name;
        if (!isParameterValue(parameter))
          return "parameter " + quoted(name) + " must be a number, a string or a list of numbers";
        // Stores the address of the value inside the parsed line, not a copy, so the line has to
        // outlive out.
        out.parameters[index] = &parameter;
      }
      continue;
    }
    int port = chart.inputIndexOf(key);
    if (port < 0) return quoted(key) + " is not an input or the parameters of " + chart.name;
    int width = chart.inputs[port].width;
    auto numbers = portValue(value, width);
    if (!numbers)
      return "input " + quoted(key) + " must be " +
             (width == 1 ? std::string("a number") : "a list of " + std::to_string(width) + " numbers");
    out.inputs[port] = *numbers;
    seen[port] = true;
  }
  // Checked for every case, since an input is never taken over from the line before, unlike a
  // parameter.
  for (std::size_t port = 0; port < seen.size(); ++port)
    if (!seen[port]) return "missing input " + quoted(chart.inputs[port].name);
  if (firstCase)
    for (std::size_t i = 0; i < out.parameters.size(); ++i)
      if (!out.parameters[i])
        return std::string("the first case must give every parameter of ") + chart.name +
               "; " + quoted(chart.parameters[i]) + " is missing";
  return std::nullopt;
}

std::string errorLine(const std::string& text) {
  std::string line = "{\"error\":";
  // The helper writes the text as a JSON string, so quotation marks in a message such as "q" is
  // not an input do not end the string early.
  json::appendString(line, text);
  return line + "}";
}

void appendList(std::string& out, const std::vector<double>& values) {
  out += '[';
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The comma goes before each value but the first, so an empty vector gives [].
    if (k) out += ',';
    json::appendNumber(out, values[k]);
  }
  out += ']';
}

// The result line of a successful case: the chart's outputs and the warning count.
std::string resultLine(ChartBlock& block, std::size_t warnings) {
  const ChartDescription& chart = block.chart();
  std::string line = "{";
  // Each output is followed by a comma because the warning count always closes the object.
  for (std::size_t k = 0; k < chart.outputs.size(); ++k) {
    const std::vector<double>& values = block.output(static_cast<int>(k));
    json::appendString(line, chart.outputs[k].name);
    line += ':';
    // An output of width 1 is written as a bare number, with 0 standing in when the block holds no
    // value for it; wider ones are written as lists.
    if (chart.outputs[k].width == 1) json::appendNumber(line, values.empty() ? 0.0 : values[0]);
    else appendList(line, values);
    line += ',';
  }
  return line + "\"warnings\":" + std::to_string(warnings) + "}";
}

}  // namespace

int runStep(const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments(args, {{"--chart", true}});
  if (parsed.help) {
    files::writeResults(kStepHelp);
    return finishResults("step", kExitSuccess);
  }
  if (!parsed.positionals.empty())
    throw UsageError{"unexpected argument '" + parsed.positionals.front() + "'"};
  const std::string* chartName = parsed.option("--chart");
  if (!chartName) throw UsageError{"--chart c2 or --chart c3 is required"};
  const ChartDescription* chart = chartNamed(*chartName);
  if (!chart) throw UsageError{"--chart must be c2 or c3, not '" + *chartName + "'"};

  // Done before the block exists, so that what the host prints does not land between the result
  // lines on standard output.
  echoHostOutputToStderr();
  bool anyMalformed = false;
  bool inputFailed = false;
  {
    // The block lives in an inner scope so that it is destroyed before the module is released and
    // leaks are checked after the loop.
    ChartBlock block(*chart, 1.0);
    // Becomes true when the set-up is tried, whether or not it succeeds; failedSetUp tells the two
    // apart.
    bool started = false;
    std::string failedSetUp;  // the set-up's error, with its line: the block answers no case
    std::string text;
    long lineNumber = 0;
    input::LineReader lines(0, input::kMaxStepLineBytes);
    for (;;) {
      input::LineReader::Result got = lines.next(text);
      if (got == input::LineReader::Result::End) break;
      if (got == input::LineReader::Result::Failed) {
        // the lines after it would be lost without a word: the input ends as a failure
        std::fprintf(stderr, "quarvelin step: cannot read standard input after line %ld: %s\n",
                     lineNumber, lines.error().c_str());
        // Leaves the loop without returning, so a block already started is still terminated and
        // the results written so far stand.
        inputFailed = true;
        break;
      }
      // Counts blank and overlong lines too, so the numbers in messages match the lines of the
      // input.
      ++lineNumber;
      std::string where = "line " + std::to_string(lineNumber) + ": ";
      if (got == input::LineReader::Result::TooLong) {
        anyMalformed = true;
        writeResultLine(errorLine(where + "longer than " +
                                  std::to_string(input::kMaxStepLineBytes) + " bytes"));
        continue;
      }
      // Lets input with CRLF line ends pass: a line holding only "\r" becomes empty and is skipped
      // below.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.find_first_not_of(" \t") == std::string::npos) continue;

      try {
        // the line's checks come first: a malformed line never reaches the block
        std::string parseError;
        // Declared outside the checks because stepCase points into it until the block has taken
        // the parameters.
        std::optional<json::Value> value = json::parse(text, &parseError);
        StepCase stepCase;
        std::optional<std::string> wrong;
        if (!value) wrong = "not valid JSON (" + parseError + ")";
        else wrong = readCase(*value, *chart, !started, stepCase);
        // Comes before the test for a failed set-up, so a malformed line is still reported as
        // malformed and counted after the block has become unusable.
        if (wrong) {
          anyMalformed = true;
          writeResultLine(errorLine(where + *wrong));
          continue;
        }
        if (!failedSetUp.empty()) {
          // the block is set up once; after a failed set-up it has nothing to answer with
          writeResultLine(errorLine(where + "the block's set-up failed at " + failedSetUp));
          continue;
        }

        // Makes the count cover this case alone. For the first case that includes warnings from
        // the set-up calls, and for later ones those from the parameter update.
        refhost::clearWarnings();
        for (std::size_t port = 0; port < stepCase.inputs.size(); ++port)
          block.input(static_cast<int>(port)) = stepCase.inputs[port];
        bool newParameters = false;
        if (!started) {
          // Each pointer can be dereferenced here because readCase, told that this is the first
          // case, refused the line if a parameter was missing.
          std::vector<host::mxArray*> values;
          for (const json::Value* p : stepCase.parameters) values.push_back(parameterArray(*p));
          block.setAllParameters(std::move(values));
        } else {
          // Only the parameters given are replaced. A line with "params":{"b":1} changes b, keeps
          // the other values and sets newParameters; a line without params makes no update call.
          for (std::size_t i = 0; i < stepCase.parameters.size(); ++i)
            if (stepCase.parameters[i]) {
              block.setParameter(static_cast<int>(i), parameterArray(*stepCase.parameters[i]));
              newParameters = true;
            }
        }

        // Each case is placed at the same time, 0, so the answer does not come to depend on a
        // clock that advances with the lines.
        block.block().setTime(0, 0, true);
        std::string error;
        if (!started) {
          // the host's set-up, start and initialization, once
          started = true;
          // The first flag that fails ends the sequence: if the start call fails, the
          // initialization is not called.
          for (int flag : {kFlagSetWorkWidths, kFlagStart, kFlagInitializeConditions})
            if (error.empty()) error = block.call(flag);
          if (!error.empty()) {
            failedSetUp = "line " + std::to_string(lineNumber) + " (" + error + ")";
            writeResultLine(errorLine(error));
            continue;
          }
        } else if (newParameters) {
          error = block.call(kFlagProcessParameters);
        }
        // Reached even when the update failed, so that marks from this case are not left for the
        // next.
        block.clearParameterMarks();
        // No output call follows a failed update, since its result would not belong to the
        // parameters given.
        if (error.empty()) error = block.call(kFlagOutputs);

        // An error of the block is a valid answer to a valid case, so anyMalformed stays unset and
        // the exit status can still be 0.
        if (!error.empty()) writeResultLine(errorLine(error));
        else writeResultLine(resultLine(block, refhost::warnings().size()));
      } catch (const std::bad_alloc&) {
        // the line's own memory is gone with the exception; the block goes on
        anyMalformed = true;
        writeResultLine(errorLine(where + "out of memory while reading this line"));
      }
    }
    // Also runs after a failed set-up, because started was already set, but not when no valid case
    // ever came. Its error goes to standard error only and does not change the exit status.
    if (started) {
      std::string error = block.call(kFlagTerminate);
      if (!error.empty()) std::fprintf(stderr, "quarvelin step: terminate: %s\n", error.c_str());
    }
    // Has to stay inside the scope, as the counts are read from the block.
    reportReclaimed("the block's calls", block.reclaimedArrays(), block.reclaimedAllocations());
  }
  releaseModuleAndCheckLeaks();
  // A read failure outranks malformed lines: when both occurred the status is 1, not 2.
  int status = inputFailed ? kExitFailed : anyMalformed ? kExitUsage : kExitSuccess;
  return finishResults("step", status);
}

}  // namespace cli
