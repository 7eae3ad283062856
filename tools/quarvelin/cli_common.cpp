// Option reading, the result stream, the host's messages on standard error, the leak check.
#include "tools/quarvelin/cli_common.h"

#include <cstdio>

#include "bindings/reference/reference_host.h"
#include "simulator/file_output.h"
#include "simulator/json.h"

namespace cli {

using namespace simulator;

// Splits a sub-command's arguments into options and positionals, passes result lines to standard
// output, and sends host messages and leak counts to standard error. Sub-commands parse first,
// then write; finishResults belongs after the last write, because it reads the write error
// recorded so far. The echo set by echoHostOutputToStderr stays in place until
// releaseModuleAndCheckLeaks removes it.
const std::string* ParsedArguments::option(const std::string& name) const {
  const std::string* found = nullptr;
  // The search runs on after a match, so the last of repeated options wins. The pointer refers
  // into `options` and is lost when that vector changes.
  for (const auto& [key, value] : options)
    if (key == name) found = &value;
  return found;
}

ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const std::vector<OptionSpec>& specs) {
  ParsedArguments parsed;
  // Shared by both loops: the second one takes up the positionals exactly where option reading
  // stopped.
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-' || json::parseNumberToken(arg)) break;
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after help, so a later unknown option still throws.
      parsed.help = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    // Splits at the first '=' only: "--a=b=c" gives the name "--a" and the value "b=c".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionSpec* option = nullptr;
    for (const auto& s : specs)
      if (s.name == name) option = &s;
    if (!option) throw UsageError{"unknown option '" + name + "'"};
    if (option->takesValue) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) throw UsageError{"option '" + name + "' needs a value"};
        // The next argument is taken as it stands, even with leading dashes: "--host --port" makes
        // "--port" the host.
        value = args[++i];
      }
    } else if (inlineValue) {
      throw UsageError{"option '" + name + "' takes no value"};
    }
    parsed.options.emplace_back(name, value);
  }
  for (; i < args.size(); ++i) parsed.positionals.push_back(args[i]);
  return parsed;
}

bool writeResultLine(const std::string& line) {
  // one write per line: a line reaches standard output whole or is reported
  std::string text;
  text.reserve(line.size() + 1);
  text += line;
  text += '\n';
  return simulator::files::writeResults(text);
}

int finishResults(const char* command, int status) {
  std::string why = simulator::files::resultsError();
  if (why.empty()) return status;
  std::fprintf(stderr, "quarvelin %s: cannot write the results: %s\n", command, why.c_str());
  // A failed write turns only success into 1; any other status is kept.
  return status == kExitSuccess ? kExitFailed : status;
}

void echoHostOutputToStderr() {
  refhost::setEcho([](const std::string& kind, const std::string& text) {
    std::string line;
    if (kind == "warning") {
      line = "Warning: " + text;
      if (line.empty() || line.back() != '\n') line += '\n';
    } else if (kind == "dialog" || kind == "errordlg") {
      line = "Dialog: " + text;
      if (line.back() != '\n') line += '\n';
    } else {
      line = text;  // command-window text, as printed
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
}

void reportReclaimed(const std::string& calls, int arrays, int allocations) {
  if (arrays == 0 && allocations == 0) return;
  std::fprintf(stderr,
               "quarvelin: internal error: %s left %d MATLAB arrays and %d allocations to be "
               "reclaimed\n",
               calls.c_str(), arrays, allocations);
}

bool releaseModuleAndCheckLeaks() {
  // Reloading comes before counting, so what the module frees at its end is not counted as a leak.
  // The echo is removed afterwards, so messages from the reload still get through.
  refhost::reloadModule();
  refhost::setEcho(nullptr);
  int arrays = refhost::liveArrays();
  int allocations = refhost::liveAllocations();
  if (arrays == 0 && allocations == 0) return true;
  std::fprintf(stderr, "quarvelin: internal error: %d MATLAB arrays and %d allocations left alive\n",
               arrays, allocations);
  return false;
}

}  // namespace cli
