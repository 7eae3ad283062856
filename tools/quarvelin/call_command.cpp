// `quarvelin call`: one MATLAB-level call of the module's mexFunction, its results shown.
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simulator/file_output.h"
#include "simulator/json.h"
#include "simulator/mx_json.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"
#include "tools/quarvelin/display.h"

namespace cli {

using namespace simulator;

// Turns the words of a command line into one call of the module and prints what comes back.
// runCall reads the options, makes an array of each remaining word through argumentArray, calls
// the module through the reference host, frees the arguments, and then writes either the error or
// the result slots. Arguments and results are runCall's to free, and this is done before the
// module is released and leaks are looked for.
const char* const kCallHelp =
    "Usage: quarvelin call [--nlhs N] [--json] [--] ARG...\n"
    "\n"
    "Makes one MATLAB-level call of the module's mexFunction, with nrhs = the number of ARGs\n"
    "and nlhs = N, and shows its results. As MATLAB does, the call always offers at least one\n"
    "result slot.\n"
    "\n"
    "Each ARG becomes one right-hand argument:\n"
    "  2, -4.5, 1e3, Inf, -Inf, NaN   a 1-by-1 double\n"
    "  [a,b,...]                      a 1-by-n double row of such numbers ([] is 0-by-0)\n"
    "  s:TEXT                         the char row TEXT, whatever it looks like\n"
    "  anything else                  the char row of the ARG as written\n"
    "\n"
    "Options:\n"
    "  --nlhs N    the number of results asked for, 0 to 16 (default 1)\n"
    "  --json      one JSON line per result slot (null for a slot left empty), for scripts;\n"
    "              without it the results are shown for a person (not to be parsed)\n"
    "  --help      this text\n"
    "  --          ends the options (for a first ARG that begins with '-')\n"
    "\n"
    "A MATLAB error ends the call: 'Error: TEXT' on standard error, {\"error\":\"TEXT\"} on\n"
    "standard output with --json, exit status 1. Warnings and command-window text go to\n"
    "standard error. Exit status 2 for a usage error; 1 also when standard output cannot be\n"
    "written.\n"
    "\n"
    "Examples:\n"
    "  quarvelin call --json sf_get_check_sum machine\n"
    "  quarvelin call --json get_autoinheritance_info Quarvelin 2 3tn5ZQS20tf3AyB29oPFhE\n";

namespace {

// Sizes the slot array and bounds --nlhs, so the two cannot part. The help and the usage message
// spell out 16 and have to be changed with it.
constexpr int kMaxResults = 16;

// The 1-by-n double row of "[a,b,...]", or null when the text is not of that form.
host::mxArray* numberRow(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '[' || arg.back() != ']') return nullptr;
  std::string inner = arg.substr(1, arg.size() - 2);
  auto trim = [](std::string s) {
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  if (trim(inner).empty()) return host::mxCreateDoubleMatrix(0, 0, host::mxREAL);
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = inner.find(',', start);
    // For "[1, 2]" the first pass takes "1" and moves start behind the comma, the second takes "
    // 2", trimmed to "2". At the last number comma is npos, and substr cuts the oversized length
    // at the end of the text. One part that is no number makes the whole ARG text.
    auto value = json::parseNumberToken(trim(inner.substr(start, comma - start)));
    if (!value) return nullptr;
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Made only when every number has been read, so the early returns leave no array behind.
  host::mxArray* row = host::mxCreateDoubleMatrix(1, values.size(), host::mxREAL);
  double* data = host::mxGetPr(row);
  for (std::size_t k = 0; k < values.size(); ++k) data[k] = values[k];
  return row;
}

// The right-hand argument that one ARG stands for; a new array owned by the caller.
host::mxArray* argumentArray(const std::string& arg) {
  // The prefix is tested before the numbers, so that s:5 gives the text 5 and not a double.
  if (arg.rfind("s:", 0) == 0) return host::mxCreateString(arg.c_str() + 2);
  if (auto number = json::parseNumberToken(arg)) return host::mxCreateDoubleScalar(*number);
  if (host::mxArray* row = numberRow(arg)) return row;
  return host::mxCreateString(arg.c_str());
}

int parseNlhs(const std::string& text) {
  auto value = json::parseNumberToken(text);
  // the range first: a double that no int holds must never be converted to one
  if (!value || !(*value >= 0 && *value <= kMaxResults) || *value != static_cast<int>(*value))
    throw UsageError{"--nlhs needs a whole number from 0 to 16, not '" + text + "'"};
  // Exact by now: 2.5 differs from its conversion 2 and was refused, and NaN fails the range test,
  // which is written so that a false comparison refuses.
  return static_cast<int>(*value);
}

}  // namespace

int runCall(const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments(args, {{"--nlhs", true}, {"--json", false}});
  if (parsed.help) {
    files::writeResults(kCallHelp);
    return finishResults("call", kExitSuccess);
  }
  int nlhs = 1;
  if (const std::string* n = parsed.option("--nlhs")) nlhs = parseNlhs(*n);
  bool asJson = parsed.has("--json");

  // Has to come before the call, so that what the module prints goes to standard error and does
  // not mix with the results.
  echoHostOutputToStderr();
  std::vector<host::mxArray*> prhs;
  for (const std::string& arg : parsed.positionals) prhs.push_back(argumentArray(arg));
  host::mxArray* plhs[kMaxResults] = {};
  // With --nlhs 0 the module is still told 0, but slot 0 is shown, as a null if the module left it
  // empty.
  int slots = nlhs > 0 ? nlhs : 1;

  refhost::CallOutcome outcome = refhost::callMexFunction(
      nlhs, plhs, static_cast<int>(prhs.size()),
      const_cast<const host::mxArray**>(prhs.data()));
  // Done for both outcomes, since the arguments stay ours even when the call fails.
  for (host::mxArray* a : prhs) host::mxDestroyArray(a);

  int status = kExitSuccess;
  if (outcome.failed) {
    // the host ended the call: whatever the slots held was reclaimed with it
    std::fprintf(stderr, "Error: %s\n", outcome.error.c_str());
    std::fflush(stderr);
    if (asJson) {
      std::string line = "{\"error\":";
      json::appendString(line, outcome.error);
      writeResultLine(line + "}");
    }
    status = kExitFailed;
  } else {
    reportReclaimed("the call", outcome.reclaimedArrays, outcome.reclaimedAllocations);
    for (int k = 0; k < slots; ++k) {
      if (asJson) {
        writeResultLine(arrayToJson(plhs[k]));
      } else {
        // A single slot is shown as ans, several as ans1, ans2 and so on.
        std::string name = slots == 1 ? "ans" : "ans" + std::to_string(k + 1);
        files::writeResults(displayValue(name, plhs[k]));
      }
      if (plhs[k]) host::mxDestroyArray(plhs[k]);
      plhs[k] = nullptr;
    }
  }
  // a call without arguments is a question about the tool as often as one for the module:
  // the module's answer stands, and the person learns where the forms are told
  if (parsed.positionals.empty())
    std::fprintf(stderr,
                 "quarvelin call: the call had no arguments; 'quarvelin call --help' tells what "
                 "call takes\n");
  // Comes after the last array is destroyed; one still held here would count as a leak.
  releaseModuleAndCheckLeaks();
  return finishResults("call", status);
}

}  // namespace cli
