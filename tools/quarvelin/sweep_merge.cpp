// `quarvelin sweep --merge`: a study's shards checked and merged into the one sweep.csv.
#include "tools/quarvelin/sweep_cluster.h"

#ifdef QUARVELIN_HAS_SWEEP
#include <cstdio>
#include <filesystem>
#include <vector>

#include "sweep/results_file.h"
#include "sweep/run_row.h"
#include "sweep/shards.h"
#include "sweep/sweep_pictures.h"

namespace cli {

// Joins the shards of one study into a single results file and draws its picture. The arguments
// are checked first, then mergeShards does the checking and writing, and the merged file is read
// back for the picture. Bad input ends as a usage error and other merge failures as a failed
// status, while trouble with the picture is just a warning.
int mergeSweepShards(const ParsedArguments& parsed) {
  for (const char* excluded : {"--shard", "--resume"})
    if (parsed.has(excluded)) throw UsageError{std::string("--merge and ") + excluded + " exclude each other"};
  // The first positional is the study and the rest are folders, so two is the least that makes
  // sense.
  if (parsed.positionals.size() < 2)
    throw UsageError{"--merge needs the study file and one or more folders of its shards"};
  const sweep::Study study = sweep::readStudy(parsed.positionals.front());
  std::string outDirectory = "quarvelin-sweep";
  if (const std::string* v = parsed.option("--out")) {
    if (v->empty()) throw UsageError{"--out needs a directory"};
    outDirectory = *v;
  }
  std::string metric = "x12.rms";
  if (const std::string* v = parsed.option("--metric")) {
    bool found = false;
    for (const std::string& name : sweep::metricColumns(study)) found = found || name == *v;
    if (!found) throw UsageError{"--metric: '" + *v + "' is not a metric of this study"};
    metric = *v;
  }

  const std::vector<std::string> folders(parsed.positionals.begin() + 1, parsed.positionals.end());
  // Without --force the output is opened as fresh, the same mode a plain sweep uses; resuming was
  // refused above.
  const sweep::MergeOutcome merged = sweep::mergeShards(
      study, folders, outDirectory, parsed.has("--force") ? sweep::OpenMode::force : sweep::OpenMode::fresh);
  if (!merged.error.empty()) {
    if (merged.badInput) throw UsageError{"--merge: " + merged.error};
    std::fprintf(stderr, "quarvelin sweep: --merge: %s\n", merged.error.c_str());
    return kExitFailed;
  }

  std::string files = merged.path;
  if (!parsed.has("--no-plot")) {
    sweep::ResultTable table;
    std::string why;
    const std::string picturePath = (std::filesystem::path(outDirectory) / "sweep.png").string();
    // The order counts: the picture is attempted after a successful read, and whichever step fails
    // leaves its reason in `why`. The merged file is already written by then, so the exit status
    // is not changed.
    if (!sweep::readResults(merged.path, table, why) ||
        !(why = sweep::writeSweepPicture(study, table, metric, picturePath)).empty())
      std::fprintf(stderr, "Warning: %s\n", why.c_str());
    else
      files += " " + picturePath;
  }
  writeResultLine("merged " + std::to_string(merged.shards) + " shards: runs " +
                  std::to_string(merged.rows) + " of " + std::to_string(study.runCount));
  writeResultLine("files " + files);
  return finishResults("sweep", kExitSuccess);
}

}  // namespace cli
#endif
