// One run of a study in this process, with what the host reclaimed reported and a leak
// remembered.
#include "tools/quarvelin/checked_run.h"

#ifdef QUARVELIN_HAS_SWEEP
#include <cstdio>

#include "sweep/run_row.h"
#include "tools/quarvelin/cli_common.h"

namespace cli {

std::string runChecked(const sweep::Study& study, long long run, double& wall, bool& leaked) {
  sweep::RunOutcome outcome = sweep::runRow(study, run);
  reportReclaimed("run " + std::to_string(run) + "'s calls", outcome.reclaimedArrays,
                  outcome.reclaimedAllocations);
  if (outcome.leakedArrays || outcome.leakedAllocations) {
    std::fprintf(stderr, "quarvelin: internal error: run %lld: %d MATLAB arrays and %d "
                 "allocations left alive\n", run, outcome.leakedArrays, outcome.leakedAllocations);
    leaked = true;
  }
  wall = outcome.wallSeconds;
  return outcome.row;
}

}  // namespace cli
#endif
