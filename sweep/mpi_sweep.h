// A study's runs shared among MPI ranks: rank 0 hands out small batches of run numbers on
// request and runs runs itself between requests; every other rank runs the batches it is given
// in-process and sends back one message per run. MPI is started only by a process that an MPI
// launcher started (mpirun, srun), so that the tool run alone never loads Open MPI's state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sweep/local_workers.h"

namespace sweep {

// Whether an MPI launcher started this process: its environment has Open MPI's
// OMPI_COMM_WORLD_SIZE or OMPI_COMM_WORLD_RANK, PMIx's PMIX_RANK or the PMI_RANK of Slurm's
// and MPICH's launchers.
bool startedByMpiLauncher();

// Whether this build has the MPI driver (false: built without MPI, or a sanitizer build).
bool mpiBuilt();

// One run carried out in this process: its row (ending with '\n') and its wall time.
using RunOne = std::function<std::string(long long run, double& wall)>;

// The MPI session of this process: MPI_Init when made, MPI_Finalize when it goes. Only one may
// exist; in a build without MPI, making one throws std::runtime_error.
class MpiRanks {
 public:
  MpiRanks();
  ~MpiRanks();
  MpiRanks(const MpiRanks&) = delete;
  MpiRanks& operator=(const MpiRanks&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  // This rank's host name, for messages.
  const std::string& host() const { return host_; }

  // Rank 0: runs the runs `first` to `end` - 1 on every rank, itself included (its runs with
  // `runOne`), and hands each result to `onResult` as it comes (worker = the rank that ran it;
  // false from it stops the sweep). `studyHash` is the study as rank 0 read it: a rank that
  // read another (or could not read it) stops the sweep. Answers "" when every run came back,
  // else why not. Tells every other rank to end before it returns.
  std::string runOnRanks(const std::string& studyHash, long long first, long long end,
                         const RunOne& runOne,
                         const std::function<bool(const RunResult&)>& onResult);

  // Rank 0 when it ends without runOnRanks (a bad option, a results file it may not continue):
  // tells every other rank to end. Once only; runOnRanks does it itself.
  void endOthers();

  // Every other rank: says which study it read (`studyHash`, or `readError` when it could not
  // read it), then runs the batches rank 0 gives it with `runOne` until rank 0 says the end
  // (also between two runs of a batch). Answers 0; a run that throws ends the whole job
  // (MPI_Abort, after a message naming the rank, its host and the run), as MPI errors do.
  int serveRank(const std::string& studyHash, const std::string& readError, const RunOne& runOne);

 private:
  int rank_ = 0, size_ = 1;
  std::string host_;
  bool othersEnded_ = false;
};

}  // namespace sweep
