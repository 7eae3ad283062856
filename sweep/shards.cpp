// Shards of a study: their run ranges and files, and their merge into sweep.csv.
#include "sweep/shards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "simulator/version.h"

namespace sweep {
namespace {

// Takes digits alone: no sign, space or empty text. The limit of 12 digits keeps the value below
// 10^12, so the multiplication cannot overflow. On a refusal `value` may already hold a partial
// number.
bool wholeNumber(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The numbers are written without padding: shard 2 of 5 with the lead "sweep.shard-" and the tail
// ".csv" gives "sweep.shard-2-of-5.csv".
std::string partName(const char* lead, const Shard& shard, const char* tail) {
  return std::string(lead) + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) + tail;
}

// A shard found in a folder.
struct FoundShard {
  std::string path;
  Shard shard;
};


// Checks one shard's file: its header as `study`'s shard of that cut, then its rows, each whole
// with every column, runs in order, all of its range. With `rows`, hands them on in chunks of
// whole rows. "" or why not.
std::string checkShard(const Study& study, const FoundShard& found,
                       const std::function<bool(const std::string&)>* rows) {
  const std::string& path = found.path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read '" + path + "': " + std::strerror(errno);
  const ResultsPart part = shardPart(study, found.shard);
  std::string header = headerText(study);
  // The expected header is rebuilt from the study, with the shard's own line put in after the
  // first newline. The file must then match it byte for byte, which is also why the file is opened
  // in binary mode.
  header.insert(header.find('\n') + 1, part.headerLine);
  std::size_t headerLines = static_cast<std::size_t>(std::count(header.begin(), header.end(), '\n'));

  std::string line, seen;
  for (std::size_t k = 0; k < headerLines; ++k) {
    // A getline that succeeds and still sets eof has read a line with no '\n' at its end, so the
    // write of that line was cut short.
    if (!std::getline(in, line) || in.eof()) return "'" + path + "' is incomplete: its header is torn";
    // The first line is examined before the whole header is compared, so that a wrong version or
    // study gets its own message instead of the general one below.
    if (k == 0) {
      std::string version, hash;
      if (!readFirstLine(line, version, hash)) return "'" + path + "' is not a sweep's results file";
      if (version != simulator::projectVersion())
        return "'" + path + "' was written by version " + version + " of the tool, this is " +
               simulator::projectVersion();
      if (hash != hashText(study))
        return "'" + path + "' belongs to another study (fnv1a64:" + hash + ", " + study.path +
               " is fnv1a64:" + hashText(study) + ")";
    }
    seen += line + "\n";
  }
  if (seen != header)
    return "'" + path + "' has a header unlike that of this study's shard " +
           std::to_string(found.shard.index) + " of " + std::to_string(found.shard.count);

  // The search starts one character before the final newline and so finds the newline ahead of the
  // column names. A whole row must have as many commas as that line: for "run,x,y" that is two.
  const std::size_t commas = static_cast<std::size_t>(
      std::count(header.begin() + static_cast<long>(header.rfind('\n', header.size() - 2) + 1),
                 header.end(), ','));
  const std::string resume = " ('--shard " + std::to_string(found.shard.index) + "/" +
                             std::to_string(found.shard.count) + " --resume' finishes it)";
  long long run = part.firstRun;
  std::string chunk;
  while (std::getline(in, line)) {
    if (in.eof()) return "'" + path + "' is incomplete: its last row is torn" + resume;
    char* end = nullptr;
    // The row must start with the expected run number followed directly by a comma. As `run` rises
    // by one per row, this catches gaps, repeats and swapped rows alike.
    long long number = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != ',' || number != run ||
        static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) != commas)
      return "'" + path + "' has a row that is not run " + std::to_string(run) +
             "'s whole row where that run's row belongs";
    if (run >= part.endRun) return "'" + path + "' holds more runs than its shard has";
    ++run;
    // Rows are gathered to about 1 MiB before they are handed on, which bounds the memory used and
    // spares a synced write per row. A chunk is cut between rows, so it never ends inside one.
    if (rows) {
      chunk += line + "\n";
      if (chunk.size() >= (1u << 20)) {
        if (!(*rows)(chunk)) return "stopped";
        chunk.clear();
      }
    }
  }
  // The loop ends in the same way at the end of the file and on a read error. This test comes
  // first so that a failed read is not reported as an incomplete shard.
  if (in.bad()) return "cannot read '" + path + "'";
  if (run != part.endRun)
    return "'" + path + "' is incomplete: it holds " + std::to_string(run - part.firstRun) +
           " of its " + std::to_string(part.endRun - part.firstRun) + " runs" + resume;
  // The last chunk is held back until the run count has been confirmed. "stopped" is a signal to
  // mergeShards, which puts the results file's own error in its place.
  if (rows && !chunk.empty() && !(*rows)(chunk)) return "stopped";
  return "";
}

}  // namespace

// A missing slash is tested first, because the substr calls below depend on its position. "2/5"
// gives shard 2 of 5; "0/5", "6/5" and "2/5/7" are refused. `shard` is changed only on success.
std::string parseShard(const std::string& text, Shard& shard) {
  const std::size_t slash = text.find('/');
  long long k = 0, n = 0;
  if (slash == std::string::npos || !wholeNumber(text.substr(0, slash), k) ||
      !wholeNumber(text.substr(slash + 1), n) || n < 1 || n > kMaxShards || k < 1 || k > n)
    return "--shard needs K/N, whole numbers with 1 <= K <= N <= " + std::to_string(kMaxShards) +
           ", not '" + text + "'";
  shard = Shard{k, n};
  return "";
}

// One shard's end is the same expression as the next one's start, so rounding leaves no gap or
// overlap. Ten runs in 3 shards give 0 to 3, 3 to 6 and 6 to 10, ends excluded. With more shards
// than runs some ranges are empty.
RunRange shardRange(long long runCount, const Shard& shard) {
  // runCount <= kMaxRuns and count <= kMaxShards: the products fit
  return RunRange{(shard.index - 1) * runCount / shard.count, shard.index * runCount / shard.count};
}

std::string shardFileName(const Shard& shard) { return partName("sweep.shard-", shard, ".csv"); }

ResultsPart shardPart(const Study& study, const Shard& shard) {
  const RunRange range = shardRange(study.runCount, shard);
  ResultsPart part;
  part.fileName = shardFileName(shard);
  part.timingName = partName("timing.shard-", shard, ".csv");
  part.lockName = partName(".sweep.shard-", shard, ".lock");
  // The text names the last run inclusively, hence end - 1. An empty range has no such run and
  // gets its own wording. checkShard compares this line exactly, so a change of wording makes
  // existing shard files unmergeable.
  part.headerLine = "# shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
                    (range.end > range.first ? ": runs " + std::to_string(range.first) + " to " +
                                                   std::to_string(range.end - 1)
                                             : ": no runs") +
                    "\n";
  part.firstRun = range.first;
  part.endRun = range.end;
  return part;
}

MergeOutcome mergeShards(const Study& study, const std::vector<std::string>& folders,
                         const std::string& outDirectory, OpenMode mode) {
  MergeOutcome outcome;
  auto refuse = [&](std::string why) {
    outcome.error = std::move(why);
    outcome.badInput = true;
    return outcome;
  };

  // every shard file in the folders, by its number
  static const std::regex shardName(R"(sweep\.shard-([0-9]{1,7})-of-([0-9]{1,7})\.csv)");
  std::vector<FoundShard> found;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return refuse("'" + folder + "' is not a folder");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      names.push_back(entry.path().filename().string());
    if (ec) return refuse("cannot read the folder '" + folder + "': " + ec.message());
    // Directory iteration has no specified order. Sorting makes the choice of the first file, and
    // so the messages about mismatches, repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::smatch m;
      if (!std::regex_match(name, m, shardName)) continue;
      // The pattern allows at most seven digits, so stoll cannot overflow here.
      FoundShard shard{(std::filesystem::path(folder) / name).string(),
                       Shard{std::stoll(m[1].str()), std::stoll(m[2].str())}};
      if (shard.shard.index < 1 || shard.shard.index > shard.shard.count)
        return refuse("'" + shard.path + "' is not a shard's file (its K is not 1 to N)");
      found.push_back(std::move(shard));
    }
  }
  if (found.empty()) return refuse("no shard files (sweep.shard-K-of-N.csv) in the folders given");

  // one cut of N shards, each once
  const long long count = found.front().shard.count;
  // The pointers refer to elements of `found`, which must not grow from here on. The map's key
  // order is also the run order in which the shards are appended below.
  std::map<long long, const FoundShard*> byIndex;
  for (const FoundShard& f : found) {
    if (f.shard.count != count)
      return refuse("'" + f.path + "' is a shard of " + std::to_string(f.shard.count) + ", '" +
                    found.front().path + "' one of " + std::to_string(count) +
                    ": the shards of two cuts of a study do not merge");
    // emplace leaves an existing entry in place, so `at` still points to the earlier file and the
    // message can name both.
    auto [at, added] = byIndex.emplace(f.shard.index, &f);
    if (!added)
      return refuse("shard " + std::to_string(f.shard.index) + " of " + std::to_string(count) +
                    " is there twice: '" + at->second->path + "' and '" + f.path + "'");
  }
  for (long long k = 1; k <= count; ++k)
    if (!byIndex.count(k))
      return refuse("shard " + std::to_string(k) + " of " + std::to_string(count) + " is missing (" +
                    shardFileName(Shard{k, count}) + " is in none of the folders)");

  // each shard whole before anything is written
  for (const auto& [k, f] : byIndex)
    if (std::string why = checkShard(study, *f, nullptr); !why.empty()) return refuse(why);

  ResultsFile results;
  bool badInput = false;
  if (std::string why = results.open(outDirectory, study, mode, badInput); !why.empty()) {
    outcome.error = why;
    outcome.badInput = badInput;
    return outcome;
  }
  // The merge appends from the study's first run, so rows already in the file would be repeated.
  if (results.finishedRuns() != 0) return refuse("'" + results.path() + "' holds rows already");
  outcome.path = results.path();
  const std::function<bool(const std::string&)> append = [&](const std::string& rows) {
    return results.appendRow(rows);
  };
  // This second pass repeats the checks while it copies, so a shard file that changed since the
  // first pass is noticed. Such a failure leaves badInput false and counts as a file error.
  for (const auto& [k, f] : byIndex) {
    if (std::string why = checkShard(study, *f, &append); !why.empty()) {
      outcome.error = why == "stopped" ? results.error() : why;
      return outcome;
    }
    outcome.rows += shardRange(study.runCount, f->shard).end - shardRange(study.runCount, f->shard).first;
  }
  outcome.shards = count;
  if (!results.close()) outcome.error = "cannot close '" + results.path() + "'";
  return outcome;
}

}  // namespace sweep
