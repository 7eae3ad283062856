// `quarvelin sweep` under mpirun: the same sweep.csv as one worker's with any number of ranks,
// a shard on ranks, and a rank killed mid-run leaving whole rows that --resume finishes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sweep/results_file.h"
#include "tests/cli/tool_support.h"

extern char** environ;

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::runTool;
using clitest::writeFile;

const std::string kExample = std::string(QUARVELIN_SOURCE_DIR) + "/examples/mismatch-sweep.json";

// 64 runs of 20,000 steps each: a few seconds on four ranks, long enough to kill one half way.
const char* kSlowStudy = R"({"base": {"t-end": 2, "step": 1e-4},
  "vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0.25, "to": 4, "count": 8, "scale": "log"}},
           {"parameter": "b", "block": "plant", "range": {"from": 0.1, "to": 1.5, "count": 8}}]})";

// mpirun's arguments for `ranks` ranks of `quarvelin ARGS...` on this one machine (as root too,
// as CI runs).
std::vector<std::string> mpirunArgs(int ranks, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUARVELIN_MPIEXEC, "--oversubscribe", "-n", std::to_string(ranks)};
  if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--allow-run-as-root");
  argv.push_back(QUARVELIN_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A program started in a process group of its own, standard output and error to files.
struct Started {
  pid_t pid = -1;
  Started(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> copy = argv;
    std::vector<char*> pointers;
    for (auto& a : copy) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit status (128 + the signal for a killed program).
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~Started() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct Finished {
  int status = -1;
  std::string out, err;
};

// Runs mpirun with `ranks` ranks of `quarvelin ARGS...` in `dir` and waits for it.
Finished underMpirun(int ranks, const std::vector<std::string>& args, const std::string& dir) {
  Started run(mpirunArgs(ranks, args), dir + "/mpirun.out", dir + "/mpirun.err");
  Finished done;
  done.status = run.wait();
  done.out = readFile(dir + "/mpirun.out");
  done.err = readFile(dir + "/mpirun.err");
  return done;
}

std::vector<std::string> sweepArgs(const std::string& out, const std::string& study,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> args{"sweep", "--no-progress", "--no-plot", "--out", out};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(study);
  return args;
}

// The process of mpirun `launcher` whose rank is `rank` (its OMPI_COMM_WORLD_RANK), or -1.
pid_t rankProcess(pid_t launcher, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != launcher) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environment, variable, '\0'))
      if (variable == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

long wholeRows(const std::string& path) {
  sweep::ResultTable table;
  std::string error;
  return sweep::readResults(path, table, error) ? static_cast<long>(table.rows.size()) : -1;
}

TEST(MpiSweep, AnyNumberOfRanksWritesTheSweepCsvOfOneWorker) {
  const std::string dir = freshDirectory("mpi-ranks");
  clitest::ToolRun one = runTool(sweepArgs(dir + "/one", kExample, {"--jobs", "1"}));
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string expected = readFile(dir + "/one/sweep.csv");
  for (int ranks : {1, 2, 4}) {
    const std::string out = dir + "/ranks-" + std::to_string(ranks);
    std::filesystem::create_directories(out);
    Finished run = underMpirun(ranks, sweepArgs(out, kExample), out);
    ASSERT_EQ(run.status, 0) << ranks << " ranks: " << run.err;
    EXPECT_EQ(run.err.find("left alive"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("runs 64 of 64 (64 carried out now, 0 before)"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(out + "/sweep.csv"), expected) << ranks << " ranks";
    // every rank, rank 0 among them, ran some of the runs
    std::ifstream timing(out + "/timing.csv");
    std::string line;
    std::vector<int> runsOf(ranks, 0);
    std::getline(timing, line);
    while (std::getline(timing, line)) {
      const int rank = std::stoi(line.substr(line.find(',') + 1));
      ASSERT_TRUE(rank >= 0 && rank < ranks) << line;
      ++runsOf[rank];
    }
    for (int r = 0; r < ranks; ++r) EXPECT_GT(runsOf[r], 0) << "rank " << r << " of " << ranks;
  }
  // a shard on ranks is the shard one process writes
  const std::string shards = dir + "/shard";
  ASSERT_EQ(runTool(sweepArgs(shards + "/alone", kExample, {"--jobs", "1", "--shard", "2/3"})).status, 0);
  std::filesystem::create_directories(shards + "/ranks");
  Finished shard = underMpirun(3, sweepArgs(shards + "/ranks", kExample, {"--shard", "2/3"}), shards + "/ranks");
  ASSERT_EQ(shard.status, 0) << shard.err;
  EXPECT_EQ(readFile(shards + "/ranks/sweep.shard-2-of-3.csv"), readFile(shards + "/alone/sweep.shard-2-of-3.csv"));
}

TEST(MpiSweep, ARankKilledMidRunEndsTheRunWithWholeRowsAndResumeFinishesIt) {
  const std::string dir = freshDirectory("mpi-killed");
  writeFile(dir + "/slow.json", kSlowStudy);
  ASSERT_EQ(runTool(sweepArgs(dir + "/whole", dir + "/slow.json", {"--jobs", "4"})).status, 0);
  const std::string whole = readFile(dir + "/whole/sweep.csv");

  const std::string out = dir + "/broken";
  const std::string csv = out + "/sweep.csv";
  std::filesystem::create_directories(out);
  {
    Started run(mpirunArgs(4, sweepArgs(out, dir + "/slow.json")), out + "/mpirun.out", out + "/mpirun.err");
    ASSERT_GT(run.pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wholeRows(csv) < 8 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t victim = rankProcess(run.pid, 2);
    ASSERT_GT(victim, 0) << "no rank 2 among mpirun's children";
    ASSERT_EQ(::kill(victim, SIGKILL), 0);
    const int status = run.wait();
    EXPECT_NE(status, 0);
    const std::string err = readFile(out + "/mpirun.err");
    EXPECT_NE(err.find("rank 2"), std::string::npos) << err;
  }
  // the rows written are whole and in order: the file is the whole sweep's cut at a row's end
  const std::string broken = readFile(csv);
  const long rows = wholeRows(csv);
  ASSERT_GE(rows, 8);
  ASSERT_LT(rows, 64) << "the sweep ended before the rank was killed";
  ASSERT_EQ(broken.back(), '\n');
  EXPECT_EQ(whole.compare(0, broken.size(), broken), 0);

  Finished resumed = underMpirun(3, sweepArgs(out, dir + "/slow.json", {"--resume"}), out);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("(" + std::to_string(64 - rows) + " carried out now, " +
                             std::to_string(rows) + " before)"),
            std::string::npos)
      << resumed.out;
  EXPECT_EQ(readFile(csv), whole);
}

TEST(MpiSweep, ABadStudyUnderRanksIsRefusedOnceAndEndsEveryRank) {
  const std::string dir = freshDirectory("mpi-bad");
  writeFile(dir + "/bad.json", R"({"base": {"t-end": 0.1}, "vary": [{"parameter": "m3", "block": "plant", "values": [1]}], "colour": 1})");
  Finished run = underMpirun(3, sweepArgs(dir + "/out", dir + "/bad.json"), dir);
  EXPECT_NE(run.status, 0);
  // rank 0 says it; the others end without a word of their own
  const std::string line = "bad.json";
  std::size_t said = 0;
  for (std::size_t at = run.err.find("quarvelin sweep:"); at != std::string::npos;
       at = run.err.find("quarvelin sweep:", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << run.err;
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
}

TEST(MpiSweep, ARankThatReadsAnotherStudyOrNoneEndsTheSweepNamingIt) {
  const std::string dir = freshDirectory("mpi-other");
  writeFile(dir + "/other.json", R"({"base": {"t-end": 0.2},
    "vary": [{"parameter": "m3", "block": "plant", "values": [1, 2, 3, 4, 5, 6, 7, 8]}]})");
  struct Case {
    std::string othersStudy;  // what ranks 1 and 2 read, rank 0 reading the example
    const char* message;
  };
  const Case cases[] = {{dir + "/other.json", "read another study file (fnv1a64:"},
                        {dir + "/missing.json", "could not read the study: "}};
  for (const Case& c : cases) {
    const std::string out = dir + "/out";
    std::filesystem::remove_all(out);
    // one job of two programs: rank 0 with the example, ranks 1 and 2 with the other file
    std::vector<std::string> argv = mpirunArgs(1, sweepArgs(out, kExample));
    const std::vector<std::string> others = mpirunArgs(2, sweepArgs(out, c.othersStudy));
    argv.push_back(":");
    argv.insert(argv.end(), std::find(others.begin(), others.end(), "-n"), others.end());
    Started run(argv, dir + "/mpirun.out", dir + "/mpirun.err");
    const int status = run.wait();
    const std::string err = readFile(dir + "/mpirun.err");
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("quarvelin sweep: rank "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // nothing but the header was written: no run of the other study mixed in
    EXPECT_EQ(wholeRows(out + "/sweep.csv"), 0) << err;
  }
}

}  // namespace
