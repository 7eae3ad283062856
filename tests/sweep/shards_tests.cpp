// A study in shards: the cut's run ranges, --shard K/N read, four shards merged into the file one
// process writes, a shard resumed, merges of shards that are not one whole study refused, and
// the MPI launcher recognised from its environment.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sweep/mpi_sweep.h"
#include "sweep/shards.h"
#include "tests/cli/tool_support.h"

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::writeFile;

const std::string kExample = std::string(QUARVELIN_SOURCE_DIR) + "/examples/mismatch-sweep.json";

// The study goes last, after the extra options, so that `more` can hold flags such as --resume.
std::vector<std::string> shardArgs(const std::string& dir, const std::string& shard,
                                   const std::string& study = kExample,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"sweep", "--no-progress", "--jobs", "2", "--out", dir, "--shard", shard};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(study);
  return args;
}

// The study must come before the folders: the first plain argument is read as the study and the
// rest as folders to merge. The folders' order is kept as given.
std::vector<std::string> mergeArgs(const std::string& out, std::vector<std::string> folders,
                                   const std::string& study = kExample) {
  std::vector<std::string> args = {"sweep", "--merge", "--no-plot", "--out", out, study};
  args.insert(args.end(), folders.begin(), folders.end());
  return args;
}

TEST(Shards, TheRangesOfACutCoverEveryRunOnceInOrderAndEvenly) {
  // The cuts include an uneven one (64 = 7 * 9 + 1, so one shard has 10 runs and six have 9), more
  // shards than runs (5 in 8, so three are empty) and a large one, where 10000000 = 999983 * 10 +
  // 170 and a product of runs and shard number can reach about 10^13, past 32 bits.
  const std::vector<std::pair<long long, long long>> cuts = {
      {64, 4}, {64, 7}, {5, 8}, {1, 1}, {10000000, 999983}, {1000, 1000}};
  for (const auto& [runs, count] : cuts) {
    long long next = 0;
    for (long long k = 1; k <= count; ++k) {
      sweep::RunRange range = sweep::shardRange(runs, sweep::Shard{k, count});
      // Each range has to start where the one before ended, which excludes both gaps and overlaps;
      // with the check after the loop that the last one ends at `runs`, every run is covered once.
      // A fatal check, since one wrong start would be followed by up to a million more failures.
      ASSERT_EQ(range.first, next) << runs << " runs, shard " << k << " of " << count;
      const long long size = range.end - range.first;
      // Which shards get the extra run is left open here. For 5 runs in 8 shards the two sizes
      // allowed are 0 and 1.
      EXPECT_TRUE(size == runs / count || size == runs / count + 1) << runs << ", " << k << "/" << count;
      next = range.end;
    }
    EXPECT_EQ(next, runs) << runs << " runs in " << count;
  }
}

TEST(Shards, KOfNIsTwoWholeNumbersWithKFromOneToN) {
  // Zero can stand for a refusal because K counts from 1, so no accepted shard has index 0.
  struct Case {
    const char* text;
    long long index, count;  // 0: refused
  };
  // The limit on N lies at one million: 17/1000000 is read and 1/1000001 is not. Signs, fractions,
  // a second slash and a leading space are refused too, so a number parser that skips blanks or
  // stops at the first odd character would not do.
  const Case cases[] = {{"1/4", 1, 4}, {"4/4", 4, 4}, {"1/1", 1, 1}, {"17/1000000", 17, 1000000},
                        {"0/4", 0, 0}, {"5/4", 0, 0}, {"1/0", 0, 0},  {"-1/4", 0, 0},
                        {"1/", 0, 0},  {"/4", 0, 0},  {"1.5/4", 0, 0}, {"1/4/2", 0, 0},
                        {"2", 0, 0},   {"", 0, 0},    {"1/1000001", 0, 0}, {" 1/4", 0, 0}};
  for (const Case& c : cases) {
    // No case expects 99, so a parse that reports success without setting both fields is caught.
    sweep::Shard shard{99, 99};
    const std::string why = sweep::parseShard(c.text, shard);
    if (c.index == 0) {
      EXPECT_NE(why.find("--shard needs K/N"), std::string::npos) << c.text;
      // The message quotes the text as it was given, which for the empty text means a bare pair of
      // quotes.
      EXPECT_NE(why.find(std::string("'") + c.text + "'"), std::string::npos) << why;
    } else {
      EXPECT_EQ(why, "") << c.text;
      EXPECT_EQ(shard.index, c.index) << c.text;
      EXPECT_EQ(shard.count, c.count) << c.text;
    }
  }
}

// The example's 64 runs, whole with one worker and in four shards (1 and 2 in one folder, 3
// and 4 in another); built once for the tests that merge them.
class ShardedExample : public ::testing::Test {
 protected:
  // The whole sweep uses one worker and the shards two each, so comparing their files also shows
  // that the number of workers does not change a row or its place.
  static void SetUpTestSuite() {
    dir_ = new std::string(freshDirectory("sharded"));
    clitest::ToolRun whole = runTool({"sweep", "--no-progress", "--no-plot", "--jobs", "1", "--out",
                                      *dir_ + "/whole", kExample});
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (int k = 1; k <= 4; ++k) {
      // Shards 1 and 2 share folder a, 3 and 4 folder b: two shards in one folder must keep to
      // files of their own.
      clitest::ToolRun shard = runTool(shardArgs(*dir_ + (k <= 2 ? "/a" : "/b"), std::to_string(k) + "/4"));
      ASSERT_EQ(shard.status, 0) << shard.err;
      ASSERT_FALSE(reportsLeak(shard)) << shard.err;
      EXPECT_NE(shard.out.find("runs 16 of 16 (16 carried out now, 0 before)"), std::string::npos) << shard.out;
    }
  }
  // This frees the string; the folder itself stays on disk.
  static void TearDownTestSuite() { delete dir_; }
  // A copy of the four shards' folders to spoil.
  std::string copyOfShards(const std::string& name) {
    // With no options, copy takes a directory and the files directly in it but does not go down
    // into subfolders, which is enough for shard files. Tests that change files must work on such
    // a copy, since the suite's folders are shared and the tests may run in any order.
    const std::string to = freshDirectory(name);
    std::filesystem::copy(*dir_ + "/a", to + "/a");
    std::filesystem::copy(*dir_ + "/b", to + "/b");
    return to;
  }
  static std::string* dir_;
};
std::string* ShardedExample::dir_ = nullptr;

TEST_F(ShardedExample, FourShardsMergedAreTheFileOneProcessWrites) {
  const std::string shard2 = readFile(*dir_ + "/a/sweep.shard-2-of-4.csv");
  // a shard's header records the study and version as sweep.csv does, then its part
  const std::string whole = readFile(*dir_ + "/whole/sweep.csv");
  // Compares the first lines alone; the shard's own part follows on a line that sweep.csv lacks.
  EXPECT_EQ(shard2.substr(0, shard2.find('\n')), whole.substr(0, whole.find('\n')));
  EXPECT_NE(shard2.find("\n# shard 2 of 4: runs 16 to 31\n"), std::string::npos) << shard2;
  // The newline in front ties the number to the start of a row, where the run stands, so a 15 in
  // another cell cannot match. Shard 2 has runs 16 to 31, both included.
  EXPECT_EQ(shard2.find("\n15,"), std::string::npos);
  EXPECT_NE(shard2.find("\n16,"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(*dir_ + "/a/sweep.png"));  // the merge draws the picture

  // The folders are given with b first, so the rows' order must come from the shard numbers and
  // not from the arguments. Without --no-plot, this merge also has to make the picture.
  clitest::ToolRun merged = runTool({"sweep", "--merge", "--out", *dir_ + "/merged", kExample,
                                     *dir_ + "/b", *dir_ + "/a"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_NE(merged.out.find("merged 4 shards: runs 64 of 64"), std::string::npos) << merged.out;
  EXPECT_EQ(readFile(*dir_ + "/merged/sweep.csv"), whole);
  EXPECT_TRUE(std::filesystem::exists(*dir_ + "/merged/sweep.png"));
  // a merge does not overwrite a sweep.csv unasked
  clitest::ToolRun again = runTool(mergeArgs(*dir_ + "/merged", {*dir_ + "/a", *dir_ + "/b"}));
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("holds a sweep already"), std::string::npos) << again.err;
}

TEST_F(ShardedExample, AMergeOfShardsThatAreNotOneWholeStudyIsRefusedNamingTheShard) {
  const std::string other = freshDirectory("other-study");
  writeFile(other + "/study.json", R"({"base": {"t-end": 0.2},
    "vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0.25, "to": 4, "count": 8}}]})");
  // The foreign shard gets the same file name, sweep.shard-3-of-4.csv, as the one it will replace,
  // so its name gives nothing away and the hash in its header has to.
  ASSERT_EQ(runTool(shardArgs(other + "/out", "3/4", other + "/study.json")).status, 0);
  // The example study itself, cut in two instead of four: same hash, other ranges.
  ASSERT_EQ(runTool(shardArgs(other + "/cut", "1/2")).status, 0);

  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> spoil;
    const char* message;
  };
  const std::string s3 = "/b/sweep.shard-3-of-4.csv";
  auto cutTo = [](const std::string& path, std::size_t keep) {
    std::filesystem::resize_file(path, keep);
  };
  const std::vector<Case> cases = {
      {"missing", [&](const std::string& d) { std::filesystem::remove(d + s3); },
       "shard 3 of 4 is missing (sweep.shard-3-of-4.csv is in none of the folders)"},
      {"twice", [&](const std::string& d) { std::filesystem::copy(d + s3, d + "/a/sweep.shard-3-of-4.csv"); },
       "shard 3 of 4 is there twice: '"},
      {"foreign", [&](const std::string& d) {
         // The target exists already, and without overwrite_existing the copy would throw.
         std::filesystem::copy(other + "/out/sweep.shard-3-of-4.csv", d + s3,
                               std::filesystem::copy_options::overwrite_existing);
       }, "sweep.shard-3-of-4.csv' belongs to another study (fnv1a64:"},
      {"version", [&](const std::string& d) {
         std::string text = readFile(d + s3);
         // "version " has 8 characters, so the number starts 8 after the match and its length is
         // the comma's position less that start. In "version 1.2," the comma is at 11, and 11 - 0
         // - 8 gives 3.
         text.replace(text.find("version ") + 8, text.find(',', text.find("version ")) - text.find("version ") - 8, "0.0.1");
         writeFile(d + s3, text);
       }, "sweep.shard-3-of-4.csv' was written by version 0.0.1 of the tool"},
      {"another cut", [&](const std::string& d) {
         std::filesystem::copy(other + "/cut/sweep.shard-1-of-2.csv", d + "/b/sweep.shard-1-of-2.csv");
       }, "the shards of two cuts of a study do not merge"},
      {"torn", [&](const std::string& d) { cutTo(d + s3, std::filesystem::file_size(d + s3) - 5); },
       "sweep.shard-3-of-4.csv' is incomplete: its last row is torn ('--shard 3/4 --resume' finishes it)"},
      {"short", [&](const std::string& d) {
         std::string text = readFile(d + s3);
         // Drops the last row whole. The search starts at size - 2 to pass over the file's final
         // newline, finds the one that ends the row before, and keeps it: "a\nb\n" becomes "a\n".
         // The file then ends cleanly, so it is the count of rows, 15 of 16, that tells it is
         // short.
         writeFile(d + s3, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
       }, "sweep.shard-3-of-4.csv' is incomplete: it holds 15 of its 16 runs ('--shard 3/4 --resume'"},
      {"renamed", [&](const std::string& d) {
         // Shard 3's content under shard 2's name: study and version agree, so the header's line
         // on the part has to give it away.
         std::filesystem::copy(d + s3, d + "/a/sweep.shard-2-of-4.csv",
                               std::filesystem::copy_options::overwrite_existing);
       }, "sweep.shard-2-of-4.csv' has a header unlike that of this study's shard 2 of 4"},
      {"a row out of place", [&](const std::string& d) {
         std::string text = readFile(d + s3);
         // Run 40 lies inside shard 3, which has runs 32 to 47. The row count stays 16, so
         // counting rows would not find this.
         text.replace(text.find("\n40,"), 4, "\n41,");
         writeFile(d + s3, text);
       }, "sweep.shard-3-of-4.csv' has a row that is not run 40's whole row"},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that one case's damage does not reach the next.
    const std::string dir = copyOfShards(std::string("spoilt-") + c.name);
    c.spoil(dir);
    clitest::ToolRun merge = runTool(mergeArgs(dir + "/out", {dir + "/a", dir + "/b"}));
    EXPECT_EQ(merge.status, 2) << c.name << ": " << merge.err;
    EXPECT_NE(merge.err.find(c.message), std::string::npos) << c.name << ": " << merge.err;
    // One newline in all: the refusal is a single line, with no second message after it.
    EXPECT_EQ(std::count(merge.err.begin(), merge.err.end(), '\n'), 1) << c.name << ": " << merge.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/sweep.csv")) << c.name;
  }
  // the folders must be folders, and hold shards
  clitest::ToolRun none = runTool(mergeArgs(other + "/merged", {other}));
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no shard files (sweep.shard-K-of-N.csv) in the folders given"), std::string::npos) << none.err;
  clitest::ToolRun file = runTool(mergeArgs(other + "/merged", {other + "/study.json"}));
  EXPECT_EQ(file.status, 2);
  EXPECT_NE(file.err.find("study.json' is not a folder"), std::string::npos) << file.err;
}

TEST_F(ShardedExample, AShardCutShortIsResumedIntoTheSameFile) {
  const std::string dir = copyOfShards("resumed-shard");
  const std::string path = dir + "/a/sweep.shard-2-of-4.csv";
  const std::string complete = readFile(path);
  // the header's four lines and three whole rows, then a torn one
  std::size_t at = 0;
  // Each step moves `at` past one more newline. After seven, the header and the rows of runs 16,
  // 17 and 18 lie before it, and it stands at the start of run 19's row.
  for (int line = 0; line < 7; ++line) at = complete.find('\n', at) + 1;
  // Twenty characters of run 19's row are kept, without a newline, so it counts as torn.
  writeFile(path, complete.substr(0, at + 20));
  clitest::ToolRun resumed = runTool(shardArgs(dir + "/a", "2/4", kExample, {"--resume"}));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Three whole rows are kept and run 19 is carried out again with the rest: 16 - 3 = 13.
  EXPECT_NE(resumed.out.find("runs 16 of 16 (13 carried out now, 3 before)"), std::string::npos) << resumed.out;
  EXPECT_EQ(readFile(path), complete);
  // the other shards in the folder were left alone, and the folder's shards still merge
  EXPECT_EQ(readFile(dir + "/a/sweep.shard-1-of-4.csv"), readFile(*dir_ + "/a/sweep.shard-1-of-4.csv"));
  // Without --resume even a finished shard is refused, so starting a task twice by mistake does
  // not overwrite its rows.
  clitest::ToolRun fresh = runTool(shardArgs(dir + "/a", "2/4"));
  EXPECT_EQ(fresh.status, 2);
  EXPECT_NE(fresh.err.find("sweep.shard-2-of-4.csv' holds a sweep already"), std::string::npos) << fresh.err;
  EXPECT_EQ(runTool(mergeArgs(dir + "/out", {dir + "/a", dir + "/b"})).status, 0);
  EXPECT_EQ(readFile(dir + "/out/sweep.csv"), readFile(*dir_ + "/whole/sweep.csv"));
}

TEST_F(ShardedExample, TheArrayJobsTasksWriteTheShardsThatMergeIntoTheFileOneProcessWrites) {
  const std::string dir = freshDirectory("array-job");
  const std::string script = std::string(QUARVELIN_SOURCE_DIR) + "/examples/sweep-array-job.sh";
  // task K of an array 1-4, as Slurm starts it; run twice, the second time resumed
  auto task = [&](int k) {
    // The variables stand before the script's name, so they hold for that one command and do not
    // leak into this process or later tests. Each task overwrites task.out and task.err, which
    // therefore show the latest task.
    const std::string command =
        "cd '" + dir + "' && SLURM_ARRAY_TASK_ID=" + std::to_string(k) +
        " SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=4"
        " SLURM_CPUS_PER_TASK=2 QUARVELIN='" + QUARVELIN_TOOL + "' '" + script + "' '" + kExample +
        "' out >task.out 2>task.err";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, so it has to be unpacked; -1 stands for a
    // script that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(task(k), 0) << readFile(dir + "/task.err");
  // Shard 3 is complete by now. The repeat still succeeds and carries out nothing, so a requeued
  // task does no harm.
  ASSERT_EQ(task(3), 0) << readFile(dir + "/task.err");
  EXPECT_NE(readFile(dir + "/task.out").find("(0 carried out now, 16 before)"), std::string::npos)
      << readFile(dir + "/task.out");
  clitest::ToolRun merged = runTool(mergeArgs(dir + "/out", {dir + "/out/shards"}));
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(readFile(dir + "/out/sweep.csv"), readFile(*dir_ + "/whole/sweep.csv"));
  // an array that does not start at 1 is refused
  const std::string offset = "cd '" + dir + "' && SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4"
                             " SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3 '" + script + "' '" +
                             kExample + "' out 2>task.err";
  // Task 2 of an array 0-3: its count of 4 is right and its number would pass as a shard, but task
  // 0 would have no shard and shard 4 no task. The array's first number has to be checked for
  // this.
  const int refused = std::system(offset.c_str());
  EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 2);
  EXPECT_NE(readFile(dir + "/task.err").find("the array must be 1-N"), std::string::npos);
}

TEST(MpiLauncher, IsRecognisedFromTheVariablesItsLaunchersSet) {
  const char* names[] = {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"};
  // The loop below sets and then removes these variables, so one that was already there would
  // spoil the first check and be lost afterwards.
  for (const char* name : names) ASSERT_EQ(std::getenv(name), nullptr) << "the tests run under " << name;
  EXPECT_FALSE(sweep::startedByMpiLauncher());
  // One variable at a time, each removed before the next, so every one of them must be enough by
  // itself. Set but empty counts as not set.
  for (const char* name : names) {
    ::setenv(name, "", 1);
    EXPECT_FALSE(sweep::startedByMpiLauncher()) << name << " empty";
    ::setenv(name, "3", 1);
    EXPECT_TRUE(sweep::startedByMpiLauncher()) << name;
    ::unsetenv(name);
  }
}

TEST(MpiLauncher, ABuildWithoutMpiStartedByALauncherSaysItHasNone) {
  if (sweep::mpiBuilt()) GTEST_SKIP() << "this build has MPI: tests/sweep/mpi_sweep_tests.cpp runs it";
  const std::string dir = freshDirectory("no-mpi");
  // The variables are those of rank 0 of 2. A launcher starts the same command once per rank, so a
  // build without MPI that went on would carry out the whole sweep in each of them.
  clitest::ToolRun run = runTool({"sweep", "--no-progress", "--out", dir + "/out", kExample}, "",
                                 "OMPI_COMM_WORLD_SIZE=2 OMPI_COMM_WORLD_RANK=0");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("an MPI launcher started this process, but this build does not have MPI"),
            std::string::npos) << run.err;
  // The refusal comes before any results are written.
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/sweep.csv"));
}

}  // namespace
