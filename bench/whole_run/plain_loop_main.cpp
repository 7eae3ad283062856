// build/bench/whole_run/quarvelin_plain_loop: the plain closed loop as a program of its own, the
// whole-run benchmark's floor.
//
//   quarvelin_plain_loop [--t-end T] [--step H] [--csv PATH]
//
// Prints the end time and the final state, numbers in their shortest round-trip form; exit
// status 0, 1 when the CSV could not be written, 2 for bad options.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/whole_run/plain_closed_loop.h"

namespace {

bool readNumber(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && stop == end && std::isfinite(value);
}

std::string shortest(double v) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

}  // namespace

int main(int argc, char** argv) {
  double tEnd = 10, h = 0.001;
  std::string csv;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--t-end" && hasValue && readNumber(argv[i + 1], tEnd) && tEnd >= 0) {
      ++i;
    } else if (option == "--step" && hasValue && readNumber(argv[i + 1], h) && h > 0) {
      ++i;
    } else if (option == "--csv" && hasValue) {
      csv = argv[++i];
    } else {
      std::fprintf(stderr, "quarvelin_plain_loop: bad option '%s' (--t-end T >= 0, --step H > 0, --csv PATH)\n",
                   option.c_str());
      return 2;
    }
  }
  const bench::whole_run::PlainRunResult r = bench::whole_run::runPlainClosedLoop(tEnd, h, csv);
  if (!r.error.empty()) {
    std::fprintf(stderr, "quarvelin_plain_loop: %s\n", r.error.c_str());
    return 1;
  }
  std::string line = "t " + shortest(r.endTime) + " final";
  for (double v : r.finalState) line += " " + shortest(v);
  std::printf("%s\nrows %lld\n", line.c_str(), r.rows);
  return 0;
}
