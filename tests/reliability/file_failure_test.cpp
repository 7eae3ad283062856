// File-failure walk of a short simulate run: each open, write, sync, close and rename of every
// file it writes (the trajectory, its picture, the operating point) and each write of its
// results fails in turn, and then the file system fills up at chosen points. Each trial must end
// with status 1 and the failure's message, every earlier file whole and unchanged or the new one
// whole, nothing listed that is not in place whole, no temporary file left and nothing leaked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"
#include "simulator/file_output.h"
#include "simulator/trajectory_picture.h"

namespace {

namespace fs = std::filesystem;
namespace files = simulator::files;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One in-process run of `quarvelin simulate ARGS`: its status, results and messages.
struct Trial {
  int status = -1;
  std::string out, err;
};

#ifdef _WIN32
constexpr int kBinary = O_BINARY;  // the results as written, without line-end translation
#else
constexpr int kBinary = 0;
#endif

// Whether two paths name the same file, whatever separators they are written with.
bool samePath(const std::string& a, const std::string& b) {
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

Trial simulate(const std::vector<std::string>& args, const std::string& scratch) {
  Trial trial;
  int out = ::open((scratch + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC | kBinary, 0644);
  int err = ::open((scratch + "/err").c_str(), O_RDWR | O_CREAT | O_TRUNC | kBinary, 0644);
  std::fflush(stderr);
  int savedErr = ::dup(2);
  ::dup2(err, 2);
  files::redirectResults(out);
  try {
    trial.status = cli::runSimulate(args);
  } catch (const cli::UsageError& e) {
    trial.status = cli::kExitUsage;
    std::fprintf(stderr, "%s\n", e.reason.c_str());
  }
  std::fflush(stderr);
  ::dup2(savedErr, 2);
  ::close(savedErr);
  files::redirectResults(-1);
  files::failOperationAt(0, 0);
  files::limitSpace(-1);
  ::close(out);
  ::close(err);
  trial.out = readFile(scratch + "/out");
  trial.err = readFile(scratch + "/err");
  return trial;
}

// The files the summary lists as written.
std::vector<std::string> listedFiles(const std::string& out) {
  std::vector<std::string> listed;
  std::istringstream lines(out);
  std::string line;
  const std::string label = "  files             ";
  while (std::getline(lines, line)) {
    if (line.rfind(label, 0) != 0) continue;
    std::string rest = line.substr(label.size());
    if (rest == "none") return listed;
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = rest.find(", ", start);
      listed.push_back(rest.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
  }
  return listed;
}

class FileFailureWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() /
             ("quarvelin_file_failures_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    fs::remove_all(root_);
    fs::create_directories(root_ + "/run");
    fs::create_directories(root_ + "/scratch");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string csv() const { return root_ + "/run/trajectory.csv"; }
  std::string png() const { return root_ + "/run/trajectory.png"; }
  std::string point() const { return root_ + "/run/point.json"; }
  std::vector<std::string> runArgs(double tEnd, bool plot) const {
    std::vector<std::string> args = {"--t-end", std::to_string(tEnd), "--no-progress", "--out",
                                     root_ + "/run", "--save-state", point()};
    if (!plot) args.push_back("--no-plot");
    return args;
  }
  Trial run(const std::vector<std::string>& args) { return simulate(args, root_ + "/scratch"); }

  // Puts the earlier run's files in place and answers their contents (csv, png, point).
  std::vector<std::string> earlierFiles(bool plot) {
    Trial earlier = run(runArgs(0.03, plot));
    EXPECT_EQ(earlier.status, 0) << earlier.err;
    return {readFile(csv()), fs::exists(png()) ? readFile(png()) : "", readFile(point())};
  }

  // Checks one failed trial against the earlier files and the complete new ones.
  void checkTrial(const Trial& trial, const std::string& what,
                  const std::vector<std::string>& before, const std::vector<std::string>& after,
                  const std::string& reason) {
    // a file that cannot be made at all is found before the run: bad input (2), nothing run
    bool refusedBeforeTheRun = trial.err.rfind("--out: ", 0) == 0 || trial.err.rfind("--save-state: ", 0) == 0;
    EXPECT_EQ(trial.status, refusedBeforeTheRun ? 2 : 1) << what << "\n" << trial.err;
    if (refusedBeforeTheRun) {
      EXPECT_EQ(trial.out, "") << what;
    }
    EXPECT_NE(trial.err.find(reason), std::string::npos) << what << "\n" << trial.err;
    std::vector<std::string> listed = listedFiles(trial.out);
    bool summaryWhole = trial.out.find("  files  ") != std::string::npos;
    const std::vector<std::string> paths = {csv(), png(), point()};
    for (std::size_t f = 0; f < paths.size(); ++f) {
      bool exists = fs::exists(paths[f]);
      std::string now = exists ? readFile(paths[f]) : "";
      bool isNew = exists && now == after[f];
      bool isOld = exists && now == before[f];
      bool isListed = std::any_of(listed.begin(), listed.end(),
                                  [&](const std::string& l) { return samePath(l, paths[f]); });
      if (f == 1) {
        // the picture: the new one, or none (an earlier picture goes with a new trajectory);
        // the earlier one only while the earlier trajectory stays
        bool csvNew = readFile(csv()) == after[0];
        EXPECT_TRUE(!exists || isNew || (isOld && !csvNew)) << what << ": " << paths[f];
        if (summaryWhole) {
          EXPECT_EQ(isListed, exists && isNew && csvNew) << what;
        }
        continue;
      }
      EXPECT_TRUE(isOld || isNew) << what << ": " << paths[f] << " is neither whole file";
      if (summaryWhole) {
        EXPECT_EQ(isListed, isNew && !isOld) << what << ": " << paths[f];
      }
    }
    for (const auto& entry : fs::directory_iterator(root_ + "/run"))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
          << what << ": " << entry.path();
    EXPECT_EQ(refhost::liveArrays(), 0) << what;
    EXPECT_EQ(refhost::liveAllocations(), 0) << what;
  }

  // Every operation of a run from the `first`-th on (to the `last`-th; 0: all) fails in turn;
  // answers how many the run has.
  long walkOperations(bool plot, long& summaryLines, long first = 1, long last = 0) {
    std::vector<std::string> before = earlierFiles(plot);
    files::resetOperationCount();
    Trial clean = run(runArgs(0.05, plot));
    const long operations = files::operationsSoFar();
    EXPECT_EQ(clean.status, 0) << clean.err;
    summaryLines = static_cast<long>(std::count(clean.out.begin(), clean.out.end(), '\n'));
    std::vector<std::string> after = {readFile(csv()), fs::exists(png()) ? readFile(png()) : "",
                                      readFile(point())};
    EXPECT_NE(after[0], before[0]);
    EXPECT_NE(after[2], before[2]);
    for (long n = first; n <= (last ? last : operations); ++n) {
      for (const auto& [path, text] : {std::pair{csv(), before[0]}, {point(), before[2]}})
        std::ofstream(path, std::ios::binary) << text;
      if (plot) std::ofstream(png(), std::ios::binary) << before[1];
      files::failOperationAt(n, EIO);
      Trial trial = run(runArgs(0.05, plot));
      checkTrial(trial, "operation " + std::to_string(n) + " of " + std::to_string(operations),
                 before, after, std::strerror(EIO));
    }
    return operations;
  }

  std::string root_;
};

TEST_F(FileFailureWalk, EveryOperationOfARunWithoutItsPictureFailsInTurn) {
  long summaryLines = 0;
  long operations = walkOperations(false, summaryLines);
  // the trajectory and the operating point (open, write, sync, close, rename each), then one
  // write per line of the summary
  EXPECT_EQ(operations, 10 + summaryLines);
  std::printf("file operations walked: %ld\n", operations);
}

TEST_F(FileFailureWalk, EveryOperationOfARunWithItsPictureFailsInTurn) {
  if (!simulator::TrajectoryPicture::available())
    GTEST_SKIP() << "this build draws no picture";
  // the files are written in the order trajectory, picture, operating point: the picture's
  // open, write, sync, close and rename follow the trajectory's five; the walk without the
  // picture has tried all the others
  long summaryLines = 0;
  long operations = walkOperations(true, summaryLines, 6, 10);
  EXPECT_EQ(operations, 15 + summaryLines);
  std::printf("file operations walked: %ld\n", operations);
}

TEST_F(FileFailureWalk, AFileSystemThatFillsUpKeepsEveryEarlierFile) {
  for (bool plot : {false, true}) {
    if (plot && !simulator::TrajectoryPicture::available()) continue;
    std::vector<std::string> before = earlierFiles(plot);
    Trial clean = run(runArgs(0.05, plot));
    ASSERT_EQ(clean.status, 0) << clean.err;
    std::vector<std::string> after = {readFile(csv()), plot ? readFile(png()) : "",
                                      readFile(point())};
    const long long csvSize = static_cast<long long>(after[0].size());
    const long long pngSize = static_cast<long long>(after[1].size());
    const long long pointSize = static_cast<long long>(after[2].size());
    // the space runs out before anything, inside the header, inside a row, at the trajectory's
    // last byte, inside the picture and at its last byte, inside the operating point and at
    // its last byte (written in this order)
    std::vector<long long> spaces = {0, 10, csvSize / 2, csvSize - 1, csvSize};
    if (plot) spaces.insert(spaces.end(), {csvSize + pngSize / 2, csvSize + pngSize - 1});
    const long long beforePoint = csvSize + pngSize;
    spaces.insert(spaces.end(), {beforePoint + pointSize / 2, beforePoint + pointSize - 1});
    for (long long space : spaces) {
      std::ofstream(csv(), std::ios::binary) << before[0];
      std::ofstream(point(), std::ios::binary) << before[2];
      if (plot) std::ofstream(png(), std::ios::binary) << before[1];
      files::limitSpace(space);
      Trial trial = run(runArgs(0.05, plot));
      checkTrial(trial, std::string(plot ? "with" : "without") + " the picture, space " +
                            std::to_string(space),
                 before, after, std::strerror(ENOSPC));
    }
  }
}

}  // namespace
