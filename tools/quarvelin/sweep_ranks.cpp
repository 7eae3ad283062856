// `quarvelin sweep` under an MPI launcher: rank 0 sweeps, the other ranks run its batches.
#include "tools/quarvelin/sweep_cluster.h"
#include "tools/quarvelin/checked_run.h"

#ifdef QUARVELIN_HAS_SWEEP
#include <cstdio>
#include <exception>

#include "sweep/mpi_sweep.h"
#include "sweep/run_row.h"

namespace cli {
namespace {

// A rank other than 0: the study read here (each host reads its own copy), then the batches.
int serveAsRank(sweep::MpiRanks& ranks, const std::string& studyPath) {
  sweep::Study study;
  std::string hash, readError;
  try {
    study = sweep::readStudy(studyPath);
    hash = sweep::hashText(study);
  } catch (const simulator::InputError& e) {
    readError = e.reason;
  } catch (const std::exception& e) {
    readError = e.what();
  }
  bool leaked = false;
  int status = ranks.serveRank(hash, readError, [&](long long run, double& wall) {
    return runChecked(study, run, wall, leaked);
  });
  return status == 0 && leaked ? kExitFailed : status;
}

}  // namespace

int sweepOnRanks(const ParsedArguments& parsed,
                 const std::function<int(const SweepDriver& driver)>& sweepStudy) {
  if (!sweep::mpiBuilt()) {
    std::fprintf(stderr, "quarvelin sweep: an MPI launcher started this process, but this build "
                 "does not have MPI: run the sweep without the launcher (--jobs N) or in a build "
                 "where CMake finds MPI\n");
    return kExitUsage;
  }
  sweep::MpiRanks ranks;
  if (ranks.rank() != 0) return serveAsRank(ranks, parsed.positionals.front());
  // rank 0; an error before or during the runs ends the other ranks as `ranks` goes
  bool leaked = false;
  const SweepDriver driver = [&](const sweep::Study& study, long long first, long long end,
                                 const std::function<bool(const sweep::RunResult&)>& onResult) {
    return ranks.runOnRanks(
        sweep::hashText(study), first, end,
        [&](long long run, double& wall) { return runChecked(study, run, wall, leaked); }, onResult);
  };
  const int status = sweepStudy(driver);
  return status == kExitSuccess && leaked ? kExitFailed : status;
}

}  // namespace cli
#endif
