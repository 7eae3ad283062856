// One run of a study in this process, as a worker process and every MPI rank run it: what the
// host reclaimed is reported, and a leak is remembered.
#pragma once

#ifdef QUARVELIN_HAS_SWEEP
#include <string>

#include "sweep/study.h"

namespace cli {

// Carries out run `run` of `study` and answers its row; `wall` gets the run's own time, and
// `leaked` is set when the run left an array or allocation alive (said on standard error).
std::string runChecked(const sweep::Study& study, long long run, double& wall, bool& leaked);

}  // namespace cli
#endif
