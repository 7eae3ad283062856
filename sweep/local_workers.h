// A study's runs on worker processes of the tool's own binary: N long-lived workers spawned
// with posix_spawn, handed run numbers in small batches over a pipe, each sending back one line
// per run (its number, its wall time and its row); and the worker's side of that pipe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sweep {

// One run's result as a worker sends it.
struct RunResult {
  long long run = 0;
  double wallSeconds = 0;
  std::string row;  // the row of sweep.csv, ending with '\n'
  int worker = 0;   // which worker ran it, 0 to jobs - 1
};

struct WorkerCommand {
  std::string executable;              // "/proc/self/exe" for the tool itself
  std::vector<std::string> arguments;  // argv[1]..., which make it serve runs (serveRuns)
  int jobs = 1;
};

// Runs the runs `first` to `end` - 1 on `command.jobs` workers and hands each result to
// `onResult` in the order they arrive (false from it stops the sweep: its reason is the
// caller's). Answers "" when every run came back; otherwise why not (a worker that could not
// be started, or that died, named with its process id, its signal or status and the run it
// had), after killing and reaping every worker. Workers share the caller's process group, so
// that a signal to the group ends them all.
std::string runOnWorkers(const WorkerCommand& command, long long first, long long end,
                         const std::function<bool(const RunResult&)>& onResult);

// A worker's loop: reads run numbers, one per line, from descriptor `in` until it ends, runs
// each with `runOne` (its row, ending with '\n', and its wall time) and writes "RUN WALL ROW"
// as one line to `out`. Answers the worker's exit status: 0 at the end of the input, 1 when
// the output cannot be written, 2 for a line that is not a run number.
int serveRuns(int in, int out, const std::function<std::string(long long run, double& wall)>& runOne);

}  // namespace sweep
