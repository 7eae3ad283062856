// sweep.csv: its header (the tool's version and the study's hash, the run order, the columns),
// its append-only whole rows, the check of an existing file, resuming it, and the lock on its
// output directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simulator/file_output.h"
#include "sweep/study.h"

namespace sweep {

// The file's first lines: "# quarvelin sweep, version V, study fnv1a64:H", the runs and their
// order, and the column names.
std::string headerText(const Study& study);

// The tool's version and the study's hash that a first line of that form records, or false.
bool readFirstLine(const std::string& line, std::string& version, std::string& hash);

// What to do with a sweep.csv already there: refuse it (fresh), continue it (resume), or start
// it anew (force). A file that is empty or absent is started in every mode.
enum class OpenMode { fresh, resume, force };

// Which part of a study a results file holds: all of it (sweep.csv) or a shard's runs, with its
// own file names (so that shards may share a folder) and a header line of its own after the
// first.
struct ResultsPart {
  std::string fileName = "sweep.csv";
  std::string timingName = "timing.csv";
  std::string lockName = ".quarvelin.lock";
  std::string headerLine;   // "" or one line ending with '\n'
  long long firstRun = 0;   // the part's runs: firstRun to endRun - 1
  long long endRun = -1;    // -1: the study's last run + 1
};

class ResultsFile {
 public:
  // Takes the lock on `directory` (made when missing) and opens DIR/sweep.csv as `mode` says.
  // Answers "" or why not; `badInput` then says whether it is the input's fault (exit 2: a file
  // of another study or version on --resume, a file there without --resume or --force, a
  // file that is not a sweep's) or not (exit 1: the lock is held, the file cannot be read or
  // written).
  std::string open(const std::string& directory, const Study& study, OpenMode mode, bool& badInput,
                   const ResultsPart& part = {});

  // The runs the file holds already (the part's first run to it + finishedRuns() - 1, in order).
  long long finishedRuns() const { return finished_; }
  // Appends one row (ending with '\n') with one write, synced; false (error()) when it failed.
  bool appendRow(std::string_view row);
  const std::string& error() const { return file_.error(); }
  const std::string& path() const { return path_; }
  // The companion file of the runs' wall times (timingPath for the whole study).
  const std::string& timingFile() const { return timingPath_; }
  bool close() { return file_.close(); }

 private:
  simulator::files::DirectoryLock lock_;
  simulator::files::AppendFile file_;
  std::string path_, timingPath_;
  long long finished_ = 0;
};

// The rows of a results file read back: its column names and each whole row's cells.
struct ResultTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // The index of column `name`, or -1.
  int column(const std::string& name) const;
};

// Reads the results file `path` (the lines after the '#' lines: the column names, then the
// rows; a torn last line is left out). False with `error` when it cannot be read.
bool readResults(const std::string& path, ResultTable& table, std::string& error);

// The path of sweep.csv's companion with the runs' wall times, which differ from run to run.
std::string timingPath(const std::string& directory);

}  // namespace sweep
