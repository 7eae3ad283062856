// What every sub-command of the tool shares: option reading, usage errors, the result stream,
// where the host's messages go, and the check that nothing was left alive.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "simulator/input_error.h"

namespace cli {

// Exit statuses of every sub-command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A usage error or bad input: main prints the reason on one line with a hint at --help and
// exits with status 2. The simulator's bad input is the same error.
using UsageError = simulator::InputError;

struct OptionSpec {
  std::string name;  // with its dashes: "--nlhs"
  bool takesValue;
};

struct ParsedArguments {
  bool help = false;
  std::vector<std::pair<std::string, std::string>> options;  // in the order given
  std::vector<std::string> positionals;
  // the value of the last `name` given, or null
  const std::string* option(const std::string& name) const;
  bool has(const std::string& name) const { return option(name) != nullptr; }
};

// Reads options (`--name value` or `--name=value`; `--help` or `-h` always) up to the first
// positional argument or `--`; everything after them is positional. An argument that reads as
// a number ("-4.5", "-Inf") is a positional, not an option. Throws UsageError.
ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<OptionSpec>& specs);

// Writes one line of results to standard output (checked, unbuffered); false once standard
// output has failed.
bool writeResultLine(const std::string& line);
// The exit status of a sub-command that ends with `status`: when any result could not be
// written, says so on standard error and answers 1 (2 stays 2).
int finishResults(const char* command, int status);

// Sends the host's command-window text, warnings and dialogs to standard error as they happen.
void echoHostOutputToStderr();

// Reports on standard error what the host had to reclaim after calls that returned normally
// (arrays and memory the module forgot); nothing when both are 0.
void reportReclaimed(const std::string& calls, int arrays, int allocations);

// Ends the module's life as an unload would and reports on standard error any MATLAB array or
// allocation still alive; answers whether everything was freed.
bool releaseModuleAndCheckLeaks();

}  // namespace cli
