// One run of the closed loop, from its start or a loaded operating point to its end, under any
// solver: the one loop that the command line, the sweep's runs and the benchmarks go through.
#pragma once

#include <functional>
#include <string>

#include "simulator/simulate_output.h"
#include "simulator/simulate_settings.h"
#include "simulator/trajectory_picture.h"

namespace simulator {

// What a run records besides its report; each is optional.
struct RunRecorders {
  CsvWriter* csv = nullptr;              // the trajectory's rows
  TrajectoryPicture* picture = nullptr;  // the picture's data
  bool progress = false;                 // a progress bar on standard error (a terminal only)
  // Text meant for a person: kind "note" (what the summary says about the options, before the
  // run), "warning" (once per text; repeats are counted in the report), "dialog" and
  // "text" (the command window's).
  std::function<void(const std::string& kind, const std::string& text)> show;
  bool wantOperatingPoint = false;  // the final operating point's text is wanted
};

// What the caller needs besides the report.
struct RunEnd {
  std::string refusedState;    // why a block refused the loaded SimState (bad input), or ""
  std::string operatingPoint;  // the operating point file's text: wanted and the run completed
  int reclaimedArrays = 0;     // what the blocks' calls left for the host to reclaim
  int reclaimedAllocations = 0;
};

// The time a run of `settings` is planned to end at: --t-end for an adaptive solver, else the
// step nearest to it.
double plannedEndTime(const SimulateSettings& settings);

// Runs the closed loop `settings` describe (read and checked, its steps planned) and fills
// `report`: notes, parameters, metrics, branches, warnings, status, final state (the files are
// the caller's). The module stays loaded: the caller reloads it (refhost::reloadModule) before
// another run in the same process.
RunEnd runSimulation(const SimulateSettings& settings, RunReport& report,
                     const RunRecorders& recorders);

}  // namespace simulator
