// `quarvelin sweep STUDY.json`: a study's runs (or a shard's) on worker processes or on MPI
// ranks (sweep_ranks.cpp), one row each in sweep.csv in run order, its picture, and the hidden
// worker side that runs them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "simulator/file_output.h"
#include "simulator/json.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"
#include "tools/quarvelin/sweep_cluster.h"
#include "tools/quarvelin/checked_run.h"

#ifdef QUARVELIN_HAS_SWEEP
#include <unistd.h>

#include "sweep/local_workers.h"
#include "sweep/ordered_writer.h"
#include "sweep/results_file.h"
#include "sweep/mpi_sweep.h"
#include "sweep/run_row.h"
#include "sweep/shards.h"
#include "sweep/study.h"
#include "sweep/sweep_pictures.h"
#endif

namespace cli {

// Carries out a parameter study: settles which contiguous range of runs this invocation covers,
// opens the results file and fills it with rows from local worker processes or MPI ranks. runSweep
// picks between merging, MPI and local workers; the last two meet in sweepStudy and differ there
// in one call. The same binary, started again as a worker, enters at runSweepWorker and answers
// run numbers in serveWorker. Results return through one callback, and the file is closed before
// it is read back for the summary and picture. Builds without the sweep keep both entry points,
// which report its absence.
const char* const kSweepHelp =
    "Usage: quarvelin sweep [options] STUDY.json\n"
    "       quarvelin sweep --shard K/N [options] STUDY.json\n"
    "       quarvelin sweep --merge [--out DIR] [--force] [--no-plot] STUDY.json FOLDER...\n"
    "       mpirun -n N quarvelin sweep [options] STUDY.json   (or srun, any MPI launcher)\n"
    "\n"
    "Runs a study: the base run of STUDY.json (every option of 'simulate' by its long name)\n"
    "once for each combination of the varied parameters' values, on worker processes of this\n"
    "binary (one module per process), and writes one row per run, in run order, to sweep.csv\n"
    "in the output folder. The study file:\n"
    "  {\"base\": {\"t-end\": 1, \"params\": {\"m3\": 0.5}, ...},\n"
    "   \"vary\": [{\"parameter\": \"m3\", \"block\": \"plant\",\n"
    "              \"range\": {\"from\": 0.25, \"to\": 4, \"count\": 9, \"scale\": \"log\"}},\n"
    "             {\"parameter\": \"b\", \"block\": \"both\", \"values\": [0.1, 0.5]},\n"
    "             {\"parameter\": \"mii\", \"block\": \"plant\",\n"
    "              \"sample\": {\"law\": \"normal\", \"mean\": 0.1, \"sd\": 0.01}}],\n"
    "   \"samples\": 10, \"seed\": 0}\n"
    "\"block\" is \"plant\" (a plant unlike the controller's model of it), \"controller\" or\n"
    "\"both\"; a varied value holds from the start and through the base's parameter changes.\n"
    "A grid parameter has \"values\" or a \"range\" (linear or log, count >= 2); a sampled one a\n"
    "\"sample\" law: uniform (low, high), normal (mean, sd) or log-uniform (low, high), drawn for\n"
    "every run from xoshiro256** seeded by SplitMix64 from the seed and the run's number\n"
    "(Marsaglia's polar method for the normal law), so that run k is the same run wherever and\n"
    "whenever it runs. The runs are the Cartesian product of the grids, the first varied\n"
    "parameter slowest, each cell taken \"samples\" times (run k is cell k / samples). A value no\n"
    "mechanism can have (a sampled mass below zero) refuses the whole study before it starts.\n"
    "\n"
    "Options:\n"
    "  --out DIR      the output folder (default quarvelin-sweep)\n"
    "  --jobs N       worker processes, 1 or more (default: the number of cores)\n"
    "  --resume       continues the sweep.csv there: no finished run repeated, none skipped (a\n"
    "                 torn last row of a killed sweep is cut off); refused when it belongs to\n"
    "                 another study file or another version of the tool\n"
    "  --force        starts anew over an existing sweep.csv (without --resume or --force an\n"
    "                 existing sweep.csv is refused, never overwritten)\n"
    "  --shard K/N    runs only the K-th of N contiguous parts of the runs (K from 1 to N) into\n"
    "                 DIR/sweep.shard-K-of-N.csv, whose header adds '# shard K of N: runs A to\n"
    "                 B' (shards may share a folder; --resume continues one); no sweep.png\n"
    "  --merge        checks the shards of STUDY.json found in the FOLDERs (the study's hash,\n"
    "                 this version of the tool, all N of one cut, none twice, each complete) and\n"
    "                 writes DIR/sweep.csv, the very file one process writes, and sweep.png\n"
    "  --metric NAME  the metric sweep.png shows (default x12.rms; any metric column)\n"
    "  --no-plot      no sweep.png\n"
    "  --no-progress  no progress bar (shown on standard error only when it is a terminal)\n"
    "  --help         this text\n"
    "\n"
    "sweep.csv: two '#' lines (the tool's version and the study file's FNV-1a 64 hash, the runs'\n"
    "order), the column names, then one row per run: run, the varied values (plant.NAME,\n"
    "controller.NAME, or NAME for both blocks), status (completed, block_error, not_finite,\n"
    "step_limit, solver_failed), steps, end_time, the summary's metrics (x12.rms, x12.max_abs,\n"
    "x12.rms_first_tenth, x12.rms_last_tenth, for a rest-to-rest demand also settling_time,\n"
    "overshoot, final_error; the same for fi23; F12 and M23 peak_abs and time_at_limit, work,\n"
    "absolute_energy; empty where a run cannot know it), singular_warnings. Numbers in their\n"
    "shortest round-trip form. Results only, the same whatever ran them: the wall times go to\n"
    "timing.csv (run, worker, wall_s). Each row is one write, synced; a second sweep into the\n"
    "same folder is refused while the first holds it (.quarvelin.lock). sweep.png: the metric\n"
    "against the varied parameter (the run whose plant matches the controller marked), a heat\n"
    "map for two grid parameters, one panel per varied parameter otherwise (not in builds\n"
    "without the drawing library). \"max-steps\" in the base bounds each run (status\n"
    "step_limit).\n"
    "\n"
    "Started by an MPI launcher (recognised from the variables it sets: OMPI_COMM_WORLD_SIZE,\n"
    "PMIX_RANK, PMI_RANK), the ranks share the runs: rank 0 hands out small batches of run\n"
    "numbers on request, runs runs itself between requests and writes sweep.csv (or the shard's\n"
    "file) and timing.csv (worker = rank); every rank runs its batches in-process, with no\n"
    "worker processes (--jobs is not used). Each rank reads STUDY.json itself: one that reads\n"
    "another file ends the sweep. A rank that dies ends the job (the launcher names it); the\n"
    "rows so far are whole and --resume, with any number of ranks, finishes the study.\n"
    "\n"
    "Exit status: 0 every run was carried out (standard output says how many ended otherwise);\n"
    "1 a worker died or a file could not be written (the rows so far stay whole), or the folder\n"
    "is in use by another sweep; 2 a bad study file or option, or an existing sweep.csv that\n"
    "the options do not allow to continue, a merge of shards missing, found twice, of another\n"
    "study or version or incomplete (named), or a build without MPI started by an MPI\n"
    "launcher. The 32-bit Windows build has no sweep.\n";

#ifndef QUARVELIN_HAS_SWEEP

// The help text is still printed here, so a build without the sweep can explain it; other
// arguments end in the usage status without being checked.
int runSweep(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      simulator::files::writeResults(kSweepHelp);
      return finishResults("sweep", kExitSuccess);
    }
  std::fprintf(stderr, "quarvelin sweep: this build does not have the sweep: it was made without "
               "posix_spawn (the 32-bit Windows build)\n");
  return kExitUsage;
}

int runSweepWorker(const std::vector<std::string>&) {
  std::fprintf(stderr, "quarvelin sweep-worker: this build does not have the sweep\n");
  return kExitUsage;
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// A worker: runs the run numbers of standard input, rows to standard output.
int serveWorker(const std::string& studyPath, const std::string& hash) {
  // The worker reads the study from disk itself instead of receiving it from its parent. The hash
  // the parent passed is what ties the two readings together: if the file was edited in between,
  // run k could mean other parameter values, so the worker stops before it serves a run.
  sweep::Study study = sweep::readStudy(studyPath);
  if (sweep::hashText(study) != hash) {
    std::fprintf(stderr, "quarvelin sweep: %s changed while the sweep ran\n", studyPath.c_str());
    return kExitUsage;
  }
  // Shared by the runs of this worker through the lambda's reference capture, and looked at after
  // serving ends. It must outlive the serveRuns call.
  bool leaked = false;
  // Descriptors 0 and 1 carry the exchange with the parent, so nothing else may print to standard
  // output in this process; messages go to standard error.
  int status = sweep::serveRuns(0, 1, [&](long long run, double& wall) {
    // Run numbers start at 0, so a study of 90 runs has 0 to 89 and a request for 90 is refused
    // here before it reaches runChecked.
    if (run >= study.runCount)
      throw UsageError{"run " + std::to_string(run) + " is not one of the " +
                       std::to_string(study.runCount) + " runs of " + studyPath};
    return runChecked(study, run, wall, leaked);
  });
  // A leak turns a successful status into a failure but never hides a failure status that serving
  // already returned.
  return status == 0 && leaked ? kExitFailed : status;
}

// sysconf answers -1 when it cannot tell the number of cores; one worker is used then.
int defaultJobs() {
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// A bar with the time left, redrawn on standard error.
class SweepProgress {
 public:
  // `done` is the number of runs finished by earlier sweeps. It is kept apart in first_ because
  // the time estimate may count just the runs made since began_.
  SweepProgress(bool shown, long long done, long long total)
      : shown_(shown), first_(done), done_(done), total_(total), began_(Clock::now()) {}
  // Counts one finished run, and counts it even when no bar is shown or the redraw is skipped, so
  // the next drawn bar is right.
  void advance() {
    ++done_;
    if (!shown_) return;
    // redrawn at most ten times a second, and at the end
    const Clock::time_point now = Clock::now();
    // The last run gets past the time limit on purpose: without the done_ < total_ test the bar
    // could stay short of full.
    if (done_ < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - began_).count();
    // The mean time per run of this session times the runs left. With 10 runs done earlier, 25
    // done now, 100 in total and 30 s elapsed: 30 / 15 * 75 = 150 s. Dividing by all 25 would make
    // a resumed sweep look faster than it is.
    const double left = done_ > first_ ? elapsed / double(done_ - first_) * double(total_ - done_) : 0;
    const int width = 30;
    // Integer division rounds down: 25 of 100 runs fill 30 * 25 / 100 = 7 cells. An empty total
    // gives a full bar instead of a division by zero. done_ must not pass total_, or the count of
    // blanks below would go negative.
    const int filled = total_ ? static_cast<int>(width * done_ / total_) : width;
    std::fprintf(stderr, "\r[%s%s] %lld/%lld runs, %.0f s left ", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), done_, total_, left);
    std::fflush(stderr);
  }
  // The bar is redrawn with a carriage return and no line end, so this newline keeps later
  // messages off its line.
  void finish() {
    if (shown_) std::fputs("\n", stderr);
  }

 private:
  bool shown_;
  long long first_, done_, total_;
  Clock::time_point began_, drawn_;
};

// The sweep of the study named in `parsed` (or of its --shard), its runs on local workers, or
// through `ranks` when MPI ranks share them.
int sweepStudy(const ParsedArguments& parsed, const SweepDriver* ranks) {
  // The caller has checked that there is exactly one positional argument. The options are checked
  // before the results file is opened, so a bad one is refused without touching the output folder.
  const std::string studyPath = parsed.positionals.front();
  sweep::Study study = sweep::readStudy(studyPath);
  sweep::ResultsPart part;  // the whole study, or the shard --shard names
  if (const std::string* v = parsed.option("--shard")) {
    sweep::Shard shard;
    // parseShard answers an empty string when the text is good and otherwise the reason, which
    // becomes the usage error. The same convention is used by results.open and the sweep drivers
    // below.
    if (std::string why = sweep::parseShard(*v, shard); !why.empty()) throw UsageError{why};
    part = sweep::shardPart(study, shard);
  }
  const long long partFirst = part.firstRun;
  // The part is the half-open range partFirst to partEnd - 1. A negative endRun stands for "to the
  // end of the study", which is how the whole study passes through the same code as a shard.
  const long long partEnd = part.endRun < 0 ? study.runCount : part.endRun;

  std::string outDirectory = "quarvelin-sweep";
  if (const std::string* v = parsed.option("--out")) {
    if (v->empty()) throw UsageError{"--out needs a directory"};
    outDirectory = *v;
  }
  int jobs = defaultJobs();
  if (const std::string* v = parsed.option("--jobs")) {
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    // *end catches trailing text such as "4x". A number too large for long comes back from strtol
    // as its largest value and fails the upper limit, so the cast to int below cannot lose
    // anything.
    if (v->empty() || *end != '\0' || n < 1 || n > 4096)
      throw UsageError{"--jobs needs a whole number of workers from 1 to 4096, not '" + *v + "'"};
    jobs = static_cast<int>(n);
  }
  // One keeps the rows already there and the other discards them, so neither could be given
  // precedence silently.
  if (parsed.has("--resume") && parsed.has("--force"))
    throw UsageError{"--resume and --force exclude each other"};
  std::string metric = "x12.rms";
  if (const std::string* v = parsed.option("--metric")) {
    std::string known;
    bool found = false;
    // The loop does not stop at a match because it also gathers the names for the error message.
    // The metric is checked even when no picture will be drawn.
    for (const std::string& name : sweep::metricColumns(study)) {
      found = found || name == *v;
      known += (known.empty() ? "" : ", ") + name;
    }
    if (!found) throw UsageError{"--metric: '" + *v + "' is not a metric of this study (" + known + ")"};
    metric = *v;
  }
  const bool plot = !parsed.has("--no-plot") && !parsed.has("--shard");  // the merge draws shards

  // the results file: held against a second sweep, checked, continued or begun
  sweep::ResultsFile results;
  bool badInput = false;
  const sweep::OpenMode mode = parsed.has("--resume") ? sweep::OpenMode::resume
                               : parsed.has("--force") ? sweep::OpenMode::force
                                                       : sweep::OpenMode::fresh;
  // badInput separates the two kinds of refusal: a request that does not fit what is in the folder
  // becomes a usage error, other failures give the failed status.
  if (std::string why = results.open(outDirectory, study, mode, badInput, part); !why.empty()) {
    if (badInput) throw UsageError{why};
    std::fprintf(stderr, "quarvelin sweep: %s\n", why.c_str());
    return kExitFailed;
  }
  // Relies on the finished rows being an unbroken stretch from the start of the part. For a part
  // that begins at run 100 with 40 rows present, the sweep goes on at run 140.
  const long long first = partFirst + results.finishedRuns();
  simulator::files::AppendFile timing;
  const std::string timingFile = results.timingFile();
  std::error_code ec;
  // A missing or empty file gets the column names; one with content is appended to without a
  // second header. The error_code overloads keep a file system error from throwing here.
  const bool newTiming = !std::filesystem::exists(timingFile, ec) ||
                         std::filesystem::file_size(timingFile, ec) == 0;
  if (!timing.open(timingFile) || (newTiming && !timing.appendRow("run,worker,wall_s\n"))) {
    std::fprintf(stderr, "quarvelin sweep: %s\n", timing.error().c_str());
    return kExitFailed;
  }

  // the runs on the workers, their rows written in run order as they come
  sweep::OrderedWriter writer(first, partEnd, [&](long long, const std::string& row) {
    return results.appendRow(row);
  });
  // `done` and `total` are counted from the start of the part, not of the study, so a shard's bar
  // runs from empty to full.
  SweepProgress progress(!parsed.has("--no-progress") && ::isatty(2), first - partFirst,
                         partEnd - partFirst);
  std::string failed;
  // The argument order must match runSweepWorker, which takes the hash first and the study file
  // second. The hash is that of the study as read here, so it also catches an edit made after this
  // point. With MPI ranks this command and its job count are not used.
  sweep::WorkerCommand command{"/proc/self/exe",
                               {"sweep-worker", sweep::hashText(study), studyPath},
                               jobs};
  // Called once for each result, by either driver. Answering false stops the sweep; the reason is
  // left in `failed`, since the driver's own message cannot know why its callback refused.
  const auto onResult = [&](const sweep::RunResult& r) {
    if (!writer.accept(r.run, r.row)) {
      failed = writer.error() + (results.error().empty() ? "" : ": " + results.error());
      return false;
    }
    // Written at once, so timing.csv is in order of arrival, while the results file is in run
    // order.
    std::string line = std::to_string(r.run) + "," + std::to_string(r.worker) + "," +
                       simulator::json::formatNumber(r.wallSeconds) + "\n";
    timing.appendRow(line);  // the wall times are for a person: a failed one is no loss
    progress.advance();
    return true;
  };
  std::string workersFailed = ranks ? (*ranks)(study, first, partEnd, onResult)
                                    : sweep::runOnWorkers(command, first, partEnd, onResult);
  progress.finish();
  // A failure recorded by the callback comes first, as it is the cause and the driver's message at
  // most a consequence.
  if (failed.empty()) failed = workersFailed;
  // close() stands on the left so that it runs even after a failure; its error is reported when
  // there is no earlier one.
  if (!results.close() && failed.empty()) failed = results.error();
  timing.close();
  if (!failed.empty()) {
    // nextRun is the first run not yet written, so the last whole one is one below it. In a part
    // starting at 100, a nextRun of 140 gives "runs 100 to 139 whole"; a nextRun still at 100
    // means that nothing was written.
    const std::string held = writer.nextRun() == partFirst
                                 ? "no run yet"
                                 : "runs " + std::to_string(partFirst) + " to " +
                                       std::to_string(writer.nextRun() - 1) + " whole";
    std::fprintf(stderr, "quarvelin sweep: %s; %s holds %s ('--resume' continues)\n",
                 failed.c_str(), results.path().c_str(), held.c_str());
    return kExitFailed;
  }

  // what the whole file holds, also from earlier sweeps that this one continued
  sweep::ResultTable table;
  std::string why;
  // The summary and the picture come from the file itself, because the callback saw just the runs
  // of this session.
  if (!sweep::readResults(results.path(), table, why)) {
    std::fprintf(stderr, "quarvelin sweep: %s\n", why.c_str());
    return kExitFailed;
  }
  std::map<std::string, long long> statuses;
  const int statusColumn = table.column("status");
  // A row too short to have a status is left out of the named counts but stays in table.rows, so
  // the summary below includes it among those that ended otherwise.
  for (const auto& row : table.rows)
    if (statusColumn >= 0 && statusColumn < static_cast<int>(row.size())) ++statuses[row[statusColumn]];
  std::vector<std::string> files{results.path(), timingFile};
  if (plot) {
    std::string picturePath = (std::filesystem::path(outDirectory) / "sweep.png").string();
    // A picture that cannot be written gives a warning and is left off the list of files; the rows
    // are already complete, so the sweep does not fail for it.
    std::string problem = sweep::writeSweepPicture(study, table, metric, picturePath);
    if (problem.empty()) files.push_back(picturePath);
    else std::fprintf(stderr, "Warning: %s\n", problem.c_str());
  }

  // Indexing adds a zero entry when no run completed; the loop below passes over that name anyway.
  const long long completed = statuses["completed"];
  std::string otherwise;
  for (const auto& [status, count] : statuses)
    if (status != "completed" && count > 0)
      otherwise += (otherwise.empty() ? "" : ", ") + status + " " + std::to_string(count);
  // For a part of 100 runs resumed after 40 this reads "runs 100 of 100 (60 carried out now, 40
  // before)".
  writeResultLine("runs " + std::to_string(table.rows.size()) + " of " +
                  std::to_string(partEnd - partFirst) + " (" + std::to_string(partEnd - first) +
                  " carried out now, " + std::to_string(first - partFirst) + " before)");
  writeResultLine("completed " + std::to_string(completed) + ", ended otherwise " +
                  std::to_string(static_cast<long long>(table.rows.size()) - completed) +
                  (otherwise.empty() ? "" : " (" + otherwise + ")"));
  std::string listed;
  for (const std::string& f : files) listed += (listed.empty() ? "" : " ") + f;
  writeResultLine("files " + listed);
  return finishResults("sweep", kExitSuccess);
}

}  // namespace

// The order of the checks matters. Merging leaves first because it takes several positional
// arguments, and the count is checked before the MPI branch because the ranks use the first
// positional without looking whether it exists.
int runSweep(const std::vector<std::string>& args) {
  ParsedArguments parsed =
      parseArguments(args, {{"--out", true}, {"--jobs", true}, {"--resume", false},
                            {"--force", false}, {"--metric", true}, {"--no-plot", false},
                            {"--no-progress", false}, {"--shard", true}, {"--merge", false}});
  if (parsed.help) {
    simulator::files::writeResults(kSweepHelp);
    return finishResults("sweep", kExitSuccess);
  }
  if (parsed.has("--merge")) return mergeSweepShards(parsed);
  if (parsed.positionals.size() != 1)
    throw UsageError{parsed.positionals.empty() ? "a study file is needed"
                                                : "one study file only, not '" + parsed.positionals[1] + "'"};
  // Each rank of an MPI job comes through here with the same arguments; sweepOnRanks decides which
  // of them calls the lambda. The lambda borrows `parsed`, which lives until the call returns.
  if (sweep::startedByMpiLauncher())
    return sweepOnRanks(parsed, [&](const SweepDriver& ranks) { return sweepStudy(parsed, &ranks); });
  return sweepStudy(parsed, nullptr);
}

// Takes the hash and then the study file, in the order sweepStudy puts them in the worker command.
// Any other count is taken for a start by hand and refused.
int runSweepWorker(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] == "--help")
    throw UsageError{"started by 'quarvelin sweep' only, with the study's hash and its file"};
  return serveWorker(args[1], args[0]);
}

#endif

}  // namespace cli
