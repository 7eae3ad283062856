// What `quarvelin simulate` leaves: the trajectory CSV, the progress display, the tracking-error
// statistics and the summary (its picture is trajectory_picture.h's).
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulator/adaptive_loop.h"
#include "simhost/reference_block.h"
#include "simulator/closed_loop.h"
#include "simulator/file_output.h"
#include "simulator/json.h"
#include "simulator/run_metrics.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

// One major step as the CSV records it.
struct TrajectoryRow {
  double t = 0;
  StateVector y{};  // x12, fi23, x12t, fi23t, epsil1, epsil2
  Demand demand;
  double F12 = 0, M23 = 0;
  std::array<double, 2> e{};  // qd - (x12, fi23): the controller's epsilt
  int plantBranch = 0;        // +1 normal force >= 0, -1 negative, 0 not seen
  int controllerBranch = 0;
};

// The CSV columns, in order.
const std::vector<std::string>& trajectoryColumns();

// The trajectory CSV, written whole: into a temporary file beside it, renamed into place by
// commit().
class CsvWriter {
 public:
  // Opens the temporary file for `path` and writes the header; false (error()) when it cannot.
  bool open(const std::string& path);
  // Appends one row, formatted into a buffer of its own (no allocation); false once a write
  // has failed.
  bool write(const TrajectoryRow& row);
  // Puts the complete file in place; false (error(), the earlier file untouched) otherwise.
  bool commit() { return file_.commit(); }
  // Drops what was written; the earlier file stays.
  void abandon() { file_.abandon(); }
  const std::string& error() const { return file_.error(); }

 private:
  // 17 numbers of at most 24 characters and their commas, the branches and the line's end
  static constexpr std::size_t kRowMost = 17 * 25 + 8;
  files::WholeFile file_;
  char line_[kRowMost];
};

// A bar on standard error, drawn only when it is a terminal.
class ProgressBar {
 public:
  ProgressBar(bool wanted, long long total);
  void update(long long done, double t);
  void finish();

 private:
  bool shown_;
  long long total_;
  int lastPercent_ = -1;
};

// Everything the summary reports.
struct RunReport {
  std::string trajectory;
  const Solver* solver = nullptr;  // the fixed-step solver, or null with `adaptive`
  double step = 0;
  std::optional<AdaptiveOptions> adaptive;
  AdaptiveStatistics adaptiveStatistics;
  double startTime = 0, endTime = 0;  // the end reached
  double requestedEnd = 0;
  long long steps = 0;        // major steps after the start (accepted steps when adaptive)
  long long outputCalls = 0;  // per block
  double wallSeconds = 0;
  std::optional<RunMetrics> metrics;
  BlockParameters parameters;  // as the blocks received them at the start
  json::Value changes;         // as given (null: none)
  std::vector<std::string> between;  // the options between the blocks that are on, for a person
  std::string betweenJson;           // the same as JSON members (",\"f12-limit\":50" ...)
  bool haveFinal = false;
  StateVector finalState{};
  BranchCounts controllerBranches, plantBranches;  // counted at the major steps
  std::map<std::string, long> warnings;  // text -> how often
  std::string blockError;                // the error that stopped the run on a block
  std::string stopReason;                // why the run stopped early otherwise
  bool solverFailed = false;             // the adaptive solver gave up (stopReason says why)
  long long maxSteps = 0;                // the bound on the major steps (0: none)
  bool stepLimited = false;              // the run took them all before its end
  std::vector<std::string> files;       // written whole, in place
  std::vector<std::string> fileErrors;  // why a file could not be written
  bool coverage = false;
  refhost::Coverage controllerCoverage, plantCoverage;
  std::vector<std::string> notes;
};

// "completed", "block_error", "solver_failed", "step_limit" or "not_finite".
const char* statusOf(const RunReport& report);
// How many of the warnings were those of a singular system.
long singularWarnings(const RunReport& report);

// The summary as written to standard output, one line per entry.
std::vector<std::string> summaryLines(const RunReport& report);

// The summary as one JSON object (its line on standard output with --json).
std::string summaryJson(const RunReport& report);

// What --json writes for bad input.
std::string errorJson(const std::string& text);

}  // namespace simulator
