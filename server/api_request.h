// The body of POST /api/simulate read into the worker's command line and the files it reads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// The file names the server writes into a run's private directory; nothing from a request
// ever becomes part of a path.
inline constexpr const char* kParamsFileName = "params.json";
inline constexpr const char* kDemandFileName = "demand.csv";
inline constexpr const char* kRunDirectoryName = "run";

// What a valid request asks the worker for: the options after `simulate --json ...` (each as
// one `--name=value` argument, so that a value never reads as another option) and the files
// written for it, by their fixed names.
struct RunRequest {
  std::vector<std::string> options;
  std::vector<std::pair<std::string, std::string>> files;  // (fixed name, contents)
  // the major steps a fixed-step run asks for, when both times are known numbers (0 for an
  // adaptive run, whose steps are known only as it goes)
  double steps = 0;
  bool adaptive = false;  // the solver is one of the adaptive ones (dopri5, bs23, bdf)
  double rows = 0;        // an adaptive run's rows on its output-step grid, when known
};

// The outcome of reading a body: a request, or the reason it is bad input.
struct RequestReading {
  bool ok = false;
  RunRequest request;
  std::string error;
};

// Reads a JSON object of simulate's options by their long names ("t-end", "step", "solver",
// "trajectory" as a built-in name or {"csv": TEXT}, "x0" as an array, "params" as the object
// that --params reads, "f12-limit", "m23-limit", "noise" (the four standard deviations),
// "noise-period", "seed", "coverage" as a boolean; the adaptive solvers' "rtol", "max-step",
// "initial-step", "output-step" as numbers, "atol" as a number or an array, "zero-crossing"
// as "on" or "off"). Options that name a path, shape the worker's output or bound its cost
// ("out", "save-state", "load-state", "max-steps", ...) are refused, as is every name outside
// the table. Values are checked only as far as the server needs them; the worker checks the
// rest and gives the command line's own messages.
RequestReading readRunRequest(std::string_view body);

}  // namespace server
