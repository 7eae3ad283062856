// build/quarvelin: hosts the module in-process on the reference host; the sub-command table.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simulator/file_output.h"
#include "simulator/version.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"

namespace {

// Picks the sub-command named on the command line from one table and runs it with the remaining
// arguments. main answers version and general help itself, and turns `help NAME` into a run of
// NAME with --help. What a sub-command throws ends here as one message on standard error and an
// exit status. printHelp reads the same table, so a new row is both runnable and, if it has a
// summary, listed.
struct SubCommand {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* summary;  // null: not listed (a sub-command the tool starts for itself)
};

// The order of the rows is the order in the help text.
constexpr SubCommand kSubCommands[] = {
    {"call", cli::runCall, "one MATLAB-level call of mexFunction (check sums, chart info, ...)"},
    {"step", cli::runStep, "one chart block, one output step per JSON line of standard input"},
    {"simulate", cli::runSimulate, "the model's closed loop: controller and plant over time"},
    {"sweep", cli::runSweep, "a study: many runs of the closed loop on every core, sweep.csv"},
    {"sweep-worker", cli::runSweepWorker, nullptr},  // the sweep's own workers: not listed
    {"serve", cli::runServe, "the simulator behind a local HTTP API (POST /api/simulate)"},
};

void printHelp() {
  std::string text =
      "Usage: quarvelin SUB-COMMAND [options] [arguments]\n"
      "       quarvelin help [SUB-COMMAND] | --help | --version\n"
      "\n"
      "Hosts the simulation module of the Simulink model Quarvelin in-process on the\n"
      "reference host and reaches it only through mexFunction, as the real host would.\n"
      "\n"
      "Sub-commands:\n";
  for (const auto& c : kSubCommands) {
    // Skipping is required, not just tidy: a null summary must not be passed to %s.
    if (!c.summary) continue;
    // Room for 159 characters and the terminator; snprintf cuts a longer row, which would then
    // lose its line break.
    char line[160];
    std::snprintf(line, sizeof line, "  %-9s %s\n", c.name, c.summary);
    text += line;
  }
  text +=
      "\n"
      "'quarvelin SUB-COMMAND --help' or 'quarvelin help SUB-COMMAND' tells more;\n"
      "'quarvelin --version' prints the project's version. Standard output holds only\n"
      "results; what is meant for a person goes to standard error. Exit status: 0 success,\n"
      "1 the call or run failed, 2 a usage error or bad input.\n";
  // The result is not looked at here: main calls finishResults next, which picks up a failed
  // write.
  simulator::files::writeResults(text);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, before anything is written to the standard streams.
  simulator::files::guardStandardStreams();
  if (argc < 2) {
    std::fprintf(stderr, "quarvelin: a sub-command is needed (see 'quarvelin --help')\n");
    return cli::kExitUsage;
  }
  // argv[1] exists, since argc < 2 has returned above.
  std::string name = argv[1];
  if (name == "--version") {
    simulator::files::writeResults(std::string("quarvelin ") + simulator::projectVersion() + "\n");
    return cli::finishResults("--version", cli::kExitSuccess);
  }
  // `help SUB-COMMAND` is `SUB-COMMAND --help`
  const bool helpOfOne = name == "help" && argc >= 3;
  if (helpOfOne && argc > 3) {
    std::fprintf(stderr, "quarvelin help: one sub-command at most (see 'quarvelin --help')\n");
    return cli::kExitUsage;
  }
  if (name == "--help" || name == "-h" || (name == "help" && !helpOfOne)) {
    printHelp();
    return cli::finishResults("help", cli::kExitSuccess);
  }
  // Replaced only after the checks for --version and --help, so `help --version` is looked up as a
  // sub-command and ends as unknown with status 2.
  if (helpOfOne) name = argv[2];
  for (const auto& c : kSubCommands) {
    if (name != c.name) continue;
    std::vector<std::string> args =
        helpOfOne ? std::vector<std::string>{"--help"} : std::vector<std::string>(argv + 2, argv + argc);
    // The order of the handlers matters: std::bad_alloc derives from std::exception and would
    // otherwise be reported as an internal error. Only UsageError gives status 2; the others give
    // 1.
    try {
      return c.run(args);
    } catch (const cli::UsageError& e) {
      std::fprintf(stderr, "quarvelin %s: %s (see 'quarvelin %s --help')\n", c.name,
                   e.reason.c_str(), c.name);
      return cli::kExitUsage;
    } catch (const std::bad_alloc&) {
      // exhausted memory ends the command with a message, never with an abort
      std::fprintf(stderr, "quarvelin %s: out of memory\n", c.name);
      return cli::kExitFailed;
    } catch (const refhost::MatlabError& e) {
      std::fprintf(stderr, "quarvelin %s: internal error: the host ended a call outside the "
                   "module: %s\n", c.name, e.text().c_str());
      return cli::kExitFailed;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quarvelin %s: internal error: %s\n", c.name, e.what());
      return cli::kExitFailed;
    }
  }
  // Reached only when no row matched, as a matching row returns from the try block or from one of
  // its handlers.
  std::fprintf(stderr, "quarvelin: unknown sub-command '%s' (see 'quarvelin --help')\n",
               name.c_str());
  return cli::kExitUsage;
}
