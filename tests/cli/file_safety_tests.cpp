// What the built tool does with its files and streams under faults: standard output full or
// closed, a second run into one --out, tampered state files, hostile input lines, exhausted
// memory, and runs killed at random moments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/tool_support.h"
#include "simulator/file_output.h"
#include "simulator/json.h"

extern char** environ;

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::runToolWithOutput;
using clitest::writeFile;
namespace fs = std::filesystem;

const std::string kPlantCase =
    R"({"x":[0,0,0,0],"F12":0,"M23":0,"params":{"g":9.81,"lS":0.25,"m2":2,"m3":0.5,"I3S3":0.0104,"mii":0.1,"b":0.5}})";

bool noTemporaryFilesIn(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
  return true;
}

TEST(ToolStreams, AStandardOutputThatIsFullOrClosedEndsEveryCommandWithStatusOne) {
  std::string dir = freshDirectory("streams");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const std::vector<Case> cases = {
      {{"call", "sf_get_check_sum", "machine"}, ""},
      {{"call", "--json", "sf_get_check_sum", "machine"}, ""},
      {{"step", "--chart", "c2"}, kPlantCase + "\n"},
      {{"simulate", "--t-end", "0.01", "--no-plot", "--out", dir + "/run"}, ""},
      {{"simulate", "--help"}, ""},
  };
  for (const Case& c : cases) {
    for (const std::string& output : {std::string(">/dev/full"), std::string(">&-")}) {
      auto run = runToolWithOutput(c.args, c.input, output);
      std::string what = c.args[0] + " " + c.args[1] + " " + output;
      EXPECT_EQ(run.status, 1) << what << "\n" << run.err;
      EXPECT_NE(run.err.find("quarvelin " + c.args[0] + ": cannot write the results: standard output: "),
                std::string::npos)
          << what << "\n" << run.err;
      EXPECT_FALSE(reportsLeak(run)) << run.err;
    }
  }
  // with standard output closed no file takes its place: the CSV holds only rows
  std::string csv = readFile(dir + "/run/trajectory.csv");
  EXPECT_EQ(csv.find("quarvelin simulate"), std::string::npos);
}

TEST(ToolFiles, ASecondRunIntoTheSameOutputDirectoryIsRefusedWhileTheFirstHoldsIt) {
  std::string dir = freshDirectory("locked");
  simulator::files::DirectoryLock first;  // this process stands for the first run
  ASSERT_TRUE(first.acquire(dir)) << first.error();
  writeFile(dir + "/trajectory.csv", "the first run's\n");
  auto second = runTool({"simulate", "--t-end", "0.01", "--no-plot", "--out", dir});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "quarvelin simulate: --out: '" + dir + "' is in use by another run (its lock file " +
                            dir + "/.quarvelin.lock is held)\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(readFile(dir + "/trajectory.csv"), "the first run's\n");
  first.release();
  auto third = runTool({"simulate", "--t-end", "0.01", "--no-plot", "--out", dir});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(readFile(dir + "/trajectory.csv").rfind("t,x12,", 0), 0u);
}

TEST(ToolFiles, AStateFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
  std::string dir = freshDirectory("state_targets");
  struct Case {
    std::string path, reason;
  };
  const std::vector<Case> cases = {
      {"", "--save-state needs a file"},
      {"/dev/full", "--save-state: cannot write '/dev/full': not a regular file"},
      {dir, "--save-state: cannot write '" + dir + "': Is a directory"},
  };
  for (const Case& c : cases) {
    auto run = runTool({"simulate", "--t-end", "0.01", "--no-plot", "--out", dir + "/run",
                        "--save-state", c.path});
    EXPECT_EQ(run.status, 2) << c.path << "\n" << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quarvelin simulate: " + c.reason + " (see 'quarvelin simulate --help')\n");
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(ToolFiles, TamperedStateFilesEndWithStatusTwoAndTheirFault) {
  std::string dir = freshDirectory("tampered");
  auto saved = runTool({"simulate", "--t-end", "0.05", "--no-plot", "--out", dir + "/run",
                        "--save-state", dir + "/point.json"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string point = readFile(dir + "/point.json");
  struct Case {
    std::string from, to, reason;
  };
  const std::vector<Case> cases = {
      {"\"fields\":[\"F12\"", "\"fields\":[\"1bad\"", "\"1bad\" is not a field name"},
      {"\"fields\":[\"F12\",\"M23\"", "\"fields\":[\"F12\",\"F12\"", "the struct field \"F12\" is named twice"},
      {"\"size\":[2,1]", "\"size\":[536870912,536870912,64]", "\"size\" is too large"},
      {"\"is_active_c3_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[0]",
       "\"is_active_c3_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[5]",
       "\"is_active_c3_Quarvelin\" must be 0 or 1"},
      {"\"time_base\":0", "\"time_base\":-1000000", "\"time_base\" must not be negative"},
      {"\"step_index\":50", "\"step_index\":9000000000000000", "is not \"time_base\" + \"step_index\""},
  };
  for (const Case& c : cases) {
    std::string text = point;
    std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    writeFile(dir + "/bad.json", text.replace(at, c.from.size(), c.to));
    auto run = runTool({"simulate", "--load-state", dir + "/bad.json", "--t-end", "0.06",
                        "--no-plot", "--out", dir + "/run"});
    EXPECT_EQ(run.status, 2) << c.to << "\n" << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(ToolInput, HostileStepLinesAreAnsweredWithValidJsonAndTheRestServed) {
  // a key that is not UTF-8, a line over the limit, then a valid case
  std::string input = "{\"\xff\":1}\n" + std::string((1 << 20) + 1, ' ') + "\n" + kPlantCase + "\n";
  auto run = runTool({"step", "--chart", "c2"}, input);
  EXPECT_EQ(run.status, 2);
  auto lines = run.outLines();
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "{\"error\":\"line 1: \\\"\\ufffd\\\" is not an input or the parameters of c2\"}");
  EXPECT_EQ(lines[1], "{\"error\":\"line 2: longer than 1048576 bytes\"}");
  EXPECT_EQ(lines[2], "{\"xt\":[0,0,0,0],\"warnings\":0}");
  for (const std::string& line : lines) EXPECT_TRUE(simulator::json::parse(line)) << line;
}

TEST(ToolInput, AnInputThatCannotBeReadEndsStepWithStatusOneAndAMessage) {
  // standard input on a directory: its first read fails
  auto run = runToolWithOutput({"step", "--chart", "c2"}, "", ">/dev/null <.");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quarvelin step: cannot read standard input after line 0: Is a directory\n");
}

TEST(ToolInput, ExhaustedMemoryIsAnsweredAndTheNextLinesAreServed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not start under an address-space limit";
#endif
  // a line of half a million numbers does not fit in 40 MB of address space
  std::string numbers = "[0";
  for (int k = 1; k < 500000; ++k) numbers += ",0";
  std::string input = R"({"x":[0,0,0,0],"F12":0,"M23":0,"z":)" + numbers + "]}\n" + kPlantCase + "\n";
  std::string dir = freshDirectory("memory");
  writeFile(dir + "/in", input);
  int raw = std::system(("ulimit -v 40000; '" QUARVELIN_TOOL "' step --chart c2 <'" + dir +
                         "/in' >'" + dir + "/out' 2>'" + dir + "/err'")
                            .c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(readFile(dir + "/out"),
            "{\"error\":\"line 1: out of memory while reading this line\"}\n"
            "{\"xt\":[0,0,0,0],\"warnings\":0}\n");
}

// Starts the tool with `args`, its streams on /dev/null; answers its process id.
pid_t startTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QUARVELIN_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  pid_t pid = -1;
  int error = posix_spawn(&pid, QUARVELIN_TOOL, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// A PNG file that is whole: the signature and, at its end, the IEND chunk.
bool isWholePng(const std::string& bytes) {
  static const std::string signature = "\x89PNG\r\n\x1a\n";
  static const std::string end = std::string("IEND\xae\x42\x60\x82", 8);
  return bytes.size() > signature.size() + end.size() && bytes.rfind(signature, 0) == 0 &&
         bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

TEST(ToolFiles, RunsKilledAtRandomMomentsLeaveEveryFileWholeOldOrNew) {
  const bool plot = std::system("command -v gnuplot >/dev/null 2>&1") == 0;
  std::string dir = freshDirectory("killed");
  const std::string point = dir + "/point.json", csv = dir + "/run/trajectory.csv",
                    png = dir + "/run/trajectory.png";
  // the earlier operating point and files, then the complete continuation from them, which the
  // chain --load-state F --save-state F writes
  auto earlier = runTool({"simulate", "--t-end", "0.1", "--out", dir + "/run", "--save-state",
                          point, "--no-progress"});
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const std::string oldPoint = readFile(point), oldCsv = readFile(csv);
  std::vector<std::string> chain = {"simulate", "--t-end", "0.6", "--load-state", point,
                                    "--save-state", point, "--out", dir + "/run", "--no-progress"};
  if (!plot) chain.push_back("--no-plot");
  auto started = std::chrono::steady_clock::now();
  auto complete = runTool(chain);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(complete.status, 0) << complete.err;
  const std::string newPoint = readFile(point), newCsv = readFile(csv);
  ASSERT_NE(newPoint, oldPoint);

  // kills at seeded random moments over the run's span and a little beyond
  std::mt19937 random(18);
  std::uniform_real_distribution<double> moment(0, 1.2 * seconds);
  int killedWhileRunning = 0;
  for (int trial = 0; trial < 12; ++trial) {
    writeFile(point, oldPoint);
    writeFile(csv, oldCsv);
    pid_t pid = startTool(chain);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    killedWhileRunning += ::kill(pid, SIGKILL) == 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string nowPoint = readFile(point), nowCsv = readFile(csv);
    EXPECT_TRUE(nowPoint == oldPoint || nowPoint == newPoint) << "trial " << trial;
    EXPECT_TRUE(nowCsv == oldCsv || nowCsv == newCsv) << "trial " << trial;
    if (fs::exists(png)) {
      EXPECT_TRUE(isWholePng(readFile(png))) << "trial " << trial;
    }
  }
  std::printf("runs killed while running: %d of 12\n", killedWhileRunning);
  // the next run into the same place clears what the killed ones left, and the operating point
  // left behind (old or new) loads
  auto next = runTool(chain);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(noTemporaryFilesIn(dir)) << dir;
  EXPECT_TRUE(noTemporaryFilesIn(dir + "/run")) << dir;
}

}  // namespace
