// One run of a study as its row of sweep.csv: the columns, the row of a finished run's report,
// and the run itself carried out in this process.
#pragma once

#include <string>
#include <vector>

#include "simulator/simulate_output.h"
#include "sweep/study.h"

namespace sweep {

// The columns of sweep.csv: run, each varied parameter's column, status, steps, end_time, the
// summary's metrics (x12.rms, x12.max_abs, ..., and for a rest-to-rest demand the settling
// figures), singular_warnings.
std::vector<std::string> resultColumns(const Study& study);

// The metric columns alone (those a picture can show).
std::vector<std::string> metricColumns(const Study& study);

// The row (ending with '\n') of run `run` with `values`, from its finished report: numbers in
// their shortest round-trip form, an empty cell for a figure the run cannot know.
std::string rowText(const Study& study, long long run, const std::vector<double>& values,
                    const simulator::RunReport& report);

// What one run in this process gives.
struct RunOutcome {
  std::string row;        // its row of sweep.csv, ending with '\n'
  std::string status;     // "completed", "block_error", "not_finite", "step_limit", ...
  double wallSeconds = 0; // the run's own time (not in the row)
  // what the run left alive after the module's reload, and for the host to reclaim: all 0
  // unless the module leaks
  int leakedArrays = 0, leakedAllocations = 0, reclaimedArrays = 0, reclaimedAllocations = 0;
};

// Carries out run `run` of `study` in this process through simulator::runSimulation (no
// trajectory file, no picture, no progress; warnings only counted), then reloads the module so
// that the next run starts as a fresh process would. Throws simulator::InputError for run
// settings that cannot be (the study's checks find them first).
RunOutcome runRow(const Study& study, long long run);

}  // namespace sweep
