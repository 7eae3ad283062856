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

}  // namespace sweep
