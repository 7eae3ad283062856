// A study in shards: the K-th of N contiguous run ranges, each shard's results file with its own
// names and header line, and the merge of a study's shards into the one sweep.csv.
#pragma once

#include <string>
#include <vector>

#include "sweep/results_file.h"
#include "sweep/study.h"

namespace sweep {

// Shard `index` (1 to count) of `count`.
struct Shard {
  long long index = 1, count = 1;
};

// The most shards one study may be cut into.
inline constexpr long long kMaxShards = 1000000;

// Reads "K/N" (whole numbers, 1 <= K <= N <= kMaxShards) into `shard`; answers "" or why not.
std::string parseShard(const std::string& text, Shard& shard);

// The runs of shard K of N of a study of `runCount` runs: from (K-1)*runCount/N up to, not
// including, K*runCount/N (rounded down), so that the shards cover every run once, in order.
struct RunRange {
  long long first = 0, end = 0;
};
RunRange shardRange(long long runCount, const Shard& shard);

// "sweep.shard-K-of-N.csv".
std::string shardFileName(const Shard& shard);

// The part of the study a shard's results file holds: its file names (sweep.shard-K-of-N.csv,
// timing.shard-K-of-N.csv, the lock .sweep.shard-K-of-N.lock), its header line
// ("# shard K of N: runs A to B") and its runs.
ResultsPart shardPart(const Study& study, const Shard& shard);

// What a merge did, or why it did not.
struct MergeOutcome {
  std::string error;      // "" when sweep.csv was written
  bool badInput = false;  // the error is the input's (exit 2): a shard missing, twice, foreign,
                          // incomplete; else the files' (exit 1)
  std::string path;       // the sweep.csv written
  long long shards = 0, rows = 0;
};

// Finds the shards of `study` in `folders` (the files sweep.shard-K-of-N.csv there), checks that
// they are one study's (its hash) written by this version of the tool, that they are the N
// shards of one cut, none missing or found twice, each whole and complete; then writes
// OUT/sweep.csv (`mode` fresh or force, as ResultsFile::open takes it) with the header of an
// unsharded sweep and every row in run order: the file one process would have written. Writes
// nothing when a check fails.
MergeOutcome mergeShards(const Study& study, const std::vector<std::string>& folders,
                         const std::string& outDirectory, OpenMode mode);

}  // namespace sweep
