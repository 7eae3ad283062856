// Fuzz target: the tool's readers of outside input. Input: one byte choosing the reader, then
// the bytes it reads: a --load-state file (an operating point of either version, the second
// with the run it describes), a --params file, a --trajectory CSV, the lines of
// `step --chart c2|c3` on standard input, or a study file of `quarvelin sweep`.
//
// What must hold: each input is accepted or refused with a usage error (a malformed step line
// with its own error line); no other exception, no host error outside a call, no crash or
// undefined behaviour; nothing is left alive after the input.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "fuzz/fuzz_input.h"
#include "simulator/file_output.h"
#include "simulator/input_error.h"
#ifdef QUARVELIN_FUZZ_SWEEP
#include "sweep/study.h"
#endif
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"
#include "tools/quarvelin/simulate_options.h"

namespace {

// The scratch file that the file readers are given, once per process.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/quarvelin_fuzz_tool_readers_" +
           std::to_string(::getpid()) + ".csv";  // a trajectory file must end in .csv
  }();
  return path;
}

void writeScratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
  if (!file) fuzz::fault("the scratch file cannot be written");
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

void readSettings(const std::vector<std::string>& args) {
  bool help = false;
  try {
    cli::readSimulateSettings(args, help);
  } catch (const cli::UsageError& e) {
    if (e.reason.empty()) fuzz::fault("a usage error without a reason");
  }
}

// `step` over the scratch file as standard input, its results and messages discarded.
void stepLines(const char* chart) {
  int in = ::open(scratchPath().c_str(), O_RDONLY);
  int sink = ::open("/dev/null", O_WRONLY);
  int savedIn = ::dup(0), savedErr = ::dup(2);
  ::dup2(in, 0);
  ::dup2(sink, 2);
  simulator::files::redirectResults(sink);
  int status = cli::runStep({"--chart", chart});
  simulator::files::redirectResults(-1);
  ::dup2(savedIn, 0);
  ::dup2(savedErr, 2);
  for (int fd : {in, sink, savedIn, savedErr}) ::close(fd);
  if (status != cli::kExitSuccess && status != cli::kExitUsage) fuzz::fault("step ended with", std::to_string(status));
}

// A study file read and checked as `quarvelin sweep` reads it.
void readStudy() {
#ifdef QUARVELIN_FUZZ_SWEEP
  try {
    sweep::readStudy(scratchPath());
  } catch (const simulator::InputError& e) {
    if (e.reason.empty()) fuzz::fault("a refused study without a reason");
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int arrays = refhost::liveArrays(), allocations = refhost::liveAllocations();
  writeScratch(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0: readSettings({"--load-state", scratchPath(), "--t-end", "1"}); break;
    case 1: readSettings({"--params", scratchPath()}); break;
    case 2: readSettings({"--trajectory", scratchPath()}); break;
    case 3: stepLines("c2"); break;
    case 5: readStudy(); break;
    default: stepLines("c3"); break;
  }
  fuzz::expectNothingLeaked(arrays, allocations);
  std::remove(scratchPath().c_str());
  return 0;
}
