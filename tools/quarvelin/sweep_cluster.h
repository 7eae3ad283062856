// The sweep beyond one machine: its runs on the ranks of an MPI job, and the merge of a study's
// shards (the tasks of a batch system's array job) into the one sweep.csv.
#pragma once

#include <functional>
#include <string>

#include "tools/quarvelin/cli_common.h"

#ifdef QUARVELIN_HAS_SWEEP
#include "sweep/local_workers.h"
#include "sweep/study.h"

namespace cli {

// Runs the runs `first` to `end` - 1 of `study` and hands each result to `onResult` as it comes
// (false from it stops them); "" when every run came back, else why not.
using SweepDriver = std::function<std::string(
    const sweep::Study& study, long long first, long long end,
    const std::function<bool(const sweep::RunResult&)>& onResult)>;

// `quarvelin sweep` in a process an MPI launcher started: starts MPI; rank 0 carries out the
// sweep with `sweepStudy`, given the driver that shares the runs among the ranks (rank 0
// among them); every other rank runs the batches rank 0 gives it. Answers the rank's exit
// status: 2 when this build has no MPI (it says so), 1 when a run left an array or allocation
// alive.
int sweepOnRanks(const ParsedArguments& parsed,
                 const std::function<int(const SweepDriver& driver)>& sweepStudy);

// `quarvelin sweep --merge [--out DIR] STUDY.json FOLDER...`: the shards of STUDY.json found in
// the folders checked and merged into DIR/sweep.csv (and its picture). Throws UsageError for a
// shard missing, found twice, of another study or version, or incomplete.
int mergeSweepShards(const ParsedArguments& parsed);

}  // namespace cli
#endif
