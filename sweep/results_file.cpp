// sweep.csv's header, its check when it is already there, and its rows.
#include "sweep/results_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "simulator/version.h"
#include "sweep/run_row.h"

namespace sweep {
namespace {

// Ties a results file to one tool version and one study through its header, and compares an
// existing file with that header before continuing it. ResultsFile::open has to succeed before
// appendRow: it takes the lock, sets the paths, counts the whole rows into finished_ and opens
// file_. Reading for analysis goes separately through readResults, which skips the '#' lines and
// checks neither version nor hash.
std::string firstLine(const Study& study) {
  return std::string("# quarvelin sweep, version ") + simulator::projectVersion() +
         ", study fnv1a64:" + hashText(study);
}


}  // namespace

// The two literals must match what firstLine writes, or resuming would refuse the tool's own
// files. Version and hash are set only on success, and the hash is simply the rest of the line.
bool readFirstLine(const std::string& line, std::string& version, std::string& hash) {
  const std::string lead = "# quarvelin sweep, version ";
  const std::string middle = ", study fnv1a64:";
  if (line.compare(0, lead.size(), lead) != 0) return false;
  const std::size_t at = line.find(middle, lead.size());
  if (at == std::string::npos) return false;
  version = line.substr(lead.size(), at - lead.size());
  hash = line.substr(at + middle.size());
  return true;
}

std::string headerText(const Study& study) {
  std::string text = firstLine(study) + "\n";
  text += "# " + std::to_string(study.runCount) + " runs";
  // With 12 runs and 3 samples this gives 4 cells, and run 7 falls in cell 7 / 3 = 2. The division
  // needs samples to be nonzero.
  long long cells = study.runCount / study.samples;
  text += ": the Cartesian product of the grids (" + std::to_string(cells) +
          " cells, the first varied parameter slowest)";
  if (study.samples > 1 || cells != study.runCount)
    text += " times " + std::to_string(study.samples) + " samples (run k: cell k / " +
            std::to_string(study.samples) + ")";
  bool sampled = false;
  for (const VariedParameter& v : study.varied) sampled = sampled || v.sampled;
  if (sampled) text += ", sampled with seed " + std::to_string(study.seed);
  text += "\n";
  const std::vector<std::string> columns = resultColumns(study);
  for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i];
  return text + "\n";
}

std::string timingPath(const std::string& directory) {
  return (std::filesystem::path(directory) / "timing.csv").string();
}

std::string ResultsFile::open(const std::string& directory, const Study& study, OpenMode mode,
                              bool& badInput, const ResultsPart& part) {
  badInput = false;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    badInput = true;
    return "--out: cannot make the directory '" + directory + "': " + ec.message();
  }
  // The lock is taken before the existing file is read or removed. A failure here leaves badInput
  // false, unlike the refusals below that concern the directory or the file's content.
  if (!lock_.acquire(directory, part.lockName)) return "--out: " + lock_.error();
  path_ = (std::filesystem::path(directory) / part.fileName).string();
  timingPath_ = (std::filesystem::path(directory) / part.timingName).string();
  std::string header = headerText(study);
  // The part's line goes in second, so that readFirstLine still finds version and hash on the
  // first. It has to bring its own '\n', since the header's lines are counted by that character.
  header.insert(header.find('\n') + 1, part.headerLine);
  const long long firstRun = part.firstRun;
  const long long endRun = part.endRun < 0 ? study.runCount : part.endRun;

  // what is there already, up to its last whole line
  finished_ = 0;
  bool start = true;
  std::ifstream in(path_, std::ios::binary);
  if (in) {
    std::string line, version, hash;
    // the header's lines first
    long headerLines = 0;
    for (char c : header) headerLines += c == '\n';
    long seen = 0;
    std::string headerSeen;
    while (seen < headerLines && std::getline(in, line)) {
      // getline reaches the end of the file only when the last line lacks its '\n', so a
      // half-written line is never counted as seen.
      if (in.eof()) break;  // a torn line: cut off below
      headerSeen += line + "\n";
      ++seen;
    }
    // One whole line is enough to count as an existing sweep; a file with only a torn first line
    // counts as empty and is replaced in every mode.
    const bool empty = headerSeen.empty();
    if (!empty && mode == OpenMode::fresh) {
      badInput = true;
      return "'" + path_ + "' holds a sweep already: --resume continues it, --force starts it anew";
    }
    if (!empty && mode == OpenMode::resume) {
      std::string firstSeen = headerSeen.substr(0, headerSeen.find('\n'));
      if (!readFirstLine(firstSeen, version, hash)) {
        badInput = true;
        return "--resume: '" + path_ + "' is not a sweep's results file";
      }
      if (version != simulator::projectVersion()) {
        badInput = true;
        return "--resume: '" + path_ + "' was written by version " + version + " of the tool, this is " +
               simulator::projectVersion();
      }
      if (hash != hashText(study)) {
        badInput = true;
        return "--resume: '" + path_ + "' belongs to another study (fnv1a64:" + hash + ", " +
               study.path + " is fnv1a64:" + hashText(study) + ")";
      }
      // A header cut short after its first line passes here, because version and hash already
      // matched; start then stays true and the file is made anew.
      if (headerSeen != header && seen == headerLines) {
        badInput = true;
        return "--resume: '" + path_ + "' has a header unlike this study's";
      }
      if (seen == headerLines) {
        // the rows: runs 0, 1, ... in order, each whole
        start = false;
        while (std::getline(in, line)) {
          if (in.eof()) break;  // the torn last row, which the append file cuts off
          char* end = nullptr;
          errno = 0;
          long long run = std::strtoll(line.c_str(), &end, 10);
          // The expected number follows from the rows counted so far: in a part whose firstRun is
          // 100, the row after three whole ones must begin with "103,".
          if (end == line.c_str() || *end != ',' || run != firstRun + finished_) {
            badInput = true;
            return "--resume: '" + path_ + "' has a row that is not run " +
                   std::to_string(firstRun + finished_) + " where that run's row belongs";
          }
          ++finished_;
        }
        // The sum is the next run to do, so equality means a finished part: for runs 100 to 199,
        // 100 rows give 200 and pass, one more is refused.
        if (firstRun + finished_ > endRun) {
          badInput = true;
          return "--resume: '" + path_ + "' holds more runs than the study (or its shard) has";
        }
      }
    }
  }
  in.close();

  if (start) {
    // a new file: the old one (none, an empty or torn header, or --force) is replaced
    std::filesystem::remove(path_, ec);
    // The timing file goes along with the results it accompanied. Passing ec keeps a missing file
    // from raising an exception.
    std::filesystem::remove(timingPath_, ec);
    if (!file_.open(path_)) return file_.error();
    if (!file_.appendRow(header)) return file_.error();
    return "";
  }
  if (!file_.open(path_)) return file_.error();
  return "";
}

// Answers the first match if a name occurs twice, and -1 if it is absent, which callers must check
// before indexing a row.
int ResultTable::column(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

bool readResults(const std::string& path, ResultTable& table, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  table = ResultTable{};
  // Splits at every comma without regard to quotes and keeps empty cells: "a,,b" gives three, "a,"
  // gives two, and an empty line gives one empty cell.
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      out.push_back(line.substr(start, comma - start));
    out.push_back(line.substr(start));
    return out;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a torn last line
    if (!line.empty() && line[0] == '#') continue;
    // The first line not starting with '#' names the columns. Since cells returns at least one
    // entry, columns is filled from then on and later lines become rows, whatever their number of
    // cells.
    if (table.columns.empty()) table.columns = cells(line);
    else table.rows.push_back(cells(line));
  }
  // The loop also ends when a read fails, and bad() tells that from the normal end; the table may
  // then hold the rows read before it.
  if (in.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

// Rows have to arrive in run order, since a later resume accepts only consecutive run numbers.
bool ResultsFile::appendRow(std::string_view row) { return file_.appendRow(row); }

}  // namespace sweep
