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
#include "simulator/trajectory_picture.h"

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
      {{"simulate", "--json", "--t-end", "0.01", "--no-plot", "--out", dir + "/run"}, ""},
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

// The text of an operating point as the first version wrote it: the states without the run.
std::string firstVersionOf(const std::string& point) {
  std::string first = point;
  std::size_t run = first.find(",\n\"run\":"), blocks = first.find(",\n\"controller\":");
  first.erase(run, blocks - run);
  first.replace(first.find(":2,"), 3, ":1,");
  return first;
}

TEST(ToolFiles, TamperedStateFilesOfEitherVersionEndWithStatusTwoAndTheirFault) {
  std::string dir = freshDirectory("tampered");
  // a run with a table, noise and a change still to come describes all of it
  writeFile(dir + "/table.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n1,0.1,0,0,0,0,0\n");
  writeFile(dir + "/params.json", R"({"m3":0.6,"changes":[{"t":0.5,"plant":{"b":0.7}}]})");
  auto saved = runTool({"simulate", "--t-end", "0.05", "--no-plot", "--out", dir + "/run",
                        "--trajectory", dir + "/table.csv", "--noise", "0.001,0,0,0",
                        "--params", dir + "/params.json", "--save-state", dir + "/point.json"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string point = readFile(dir + "/point.json");
  struct Case {
    std::string from, to, reason;
  };
  // faults of the states, in both versions
  const std::vector<Case> states = {
      {"\"fields\":[\"F12\"", "\"fields\":[\"1bad\"", "\"1bad\" is not a field name"},
      {"\"fields\":[\"F12\",\"M23\"", "\"fields\":[\"F12\",\"F12\"", "the struct field \"F12\" is named twice"},
      {"\"size\":[2,1]", "\"size\":[536870912,536870912,64]", "\"size\" is too large"},
      {"\"is_active_c3_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[0]",
       "\"is_active_c3_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[5]",
       "\"is_active_c3_Quarvelin\" must be 0 or 1"},
      {"\"time_base\":0", "\"time_base\":-1000000", "\"time_base\" must not be negative"},
      {"\"step_index\":50", "\"step_index\":9000000000000000", "is not \"time_base\" + \"step_index\""},
      {"\"x\":[", "\"x\":[\"NaN\",", "\"x\" must be a list of 4"},
  };
  // faults of the run that only the second version describes
  const std::vector<Case> runs = {
      {"\"solver\":\"rk4\"", "\"solver\":\"rk5\"", "run option solver: unknown solver 'rk5'"},
      {"\"run\":{\"step\":0.001", "\"run\":{\"step\":0.002", "run option step 0.002 is not"},
      {"\"fnv1a64\":\"", "\"fnv1a64\":\"x", "\"fnv1a64\" must be 16 hexadecimal digits"},
      {"\"m3\":0.6", "\"m3\":-0.6", "run option params: the controller's m3 = -0.6"},
      {"{\"t\":0.5,", "{\"t\":0.01,", "the change at t = 0.01 s is not after \"time\" 0.05 s"},
      {"\"noise-period\":0.01", "\"noise-period\":1e-12", "\"next_sample\" 6 is not the sample due"},
      {"\"next_sample\":6", "\"next_sample\":0", "\"next_sample\" 0 is not the sample due"},
      {"\"noise\":[0.001,0,0,0],\n ", "", "\"generator\" is given, but the run has no noise"},
      {"\"seed\":0}", "\"seed\":0.5}", "run option seed needs a whole number"},
  };
  auto expectRefused = [&](const std::string& text, const std::string& reason,
                           const std::string& what) {
    writeFile(dir + "/bad.json", text);
    auto run = runTool({"simulate", "--load-state", dir + "/bad.json", "--t-end", "0.06",
                        "--no-plot", "--out", dir + "/run"});
    EXPECT_EQ(run.status, 2) << what << "\n" << run.err;
    EXPECT_NE(run.err.find("--load-state " + dir + "/bad.json: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(run.out, "");
    // with --json the same fault is a JSON object on standard output too
    auto json = runTool({"simulate", "--json", "--load-state", dir + "/bad.json", "--t-end",
                         "0.06", "--no-plot", "--out", dir + "/run"});
    EXPECT_EQ(json.status, 2) << what;
    auto answer = simulator::json::parse(json.out);
    ASSERT_TRUE(answer && answer->find("error")) << json.out;
    EXPECT_NE(answer->find("error")->text.find(reason), std::string::npos) << json.out;
  };
  for (int version : {1, 2}) {
    const std::string original = version == 2 ? point : firstVersionOf(point);
    for (const Case& c : version == 2 ? runs : std::vector<Case>{}) {
      std::size_t at = original.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      std::string text = original;
      expectRefused(text.replace(at, c.from.size(), c.to), c.reason, c.to);
    }
    for (const Case& c : states) {
      std::size_t at = original.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      std::string text = original;
      expectRefused(text.replace(at, c.from.size(), c.to), c.reason,
                    "version " + std::to_string(version) + ": " + c.to);
    }
  }
  // the table changed since the state was saved: refused before it is read as a table, and
  // run with anyway when --trajectory names it
  writeFile(dir + "/table.csv", "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n1,0.2,0,0,0,0,0\n");
  expectRefused(point, "is not the one the state was saved with", "a changed table");
  auto anyway = runTool({"simulate", "--load-state", dir + "/point.json", "--trajectory",
                         dir + "/table.csv", "--t-end", "0.06", "--no-plot", "--out", dir + "/run"});
  EXPECT_EQ(anyway.status, 0) << anyway.err;
  EXPECT_EQ(readFile(dir + "/point.json"), point);
}

TEST(ToolOutput, TheJsonSummaryAndItsErrorsAreValidUtf8WhateverTheNamesHold) {
  std::string dir = freshDirectory("json_utf8");
  // a table whose name is not UTF-8, then an unknown trajectory name that is not either
  const std::string table = dir + "/t\xff\xfe.csv";
  writeFile(table, "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n1,0.1,0,0,0,0,0\n");
  for (const std::string& trajectory : {table, std::string("zig\xc3zag")}) {
    auto run = runTool({"simulate", "--json", "--t-end", "0.01", "--no-plot", "--trajectory",
                        trajectory, "--out", dir + "/run"});
    EXPECT_EQ(run.status, trajectory == table ? 0 : 2) << run.err;
    ASSERT_EQ(run.outLines().size(), 1u) << run.out;
    EXPECT_TRUE(simulator::json::parse(run.outLines()[0])) << run.out;
    EXPECT_NE(run.out.find("\\ufffd"), std::string::npos) << run.out;
    for (char c : run.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << run.out;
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
  const bool plot = simulator::TrajectoryPicture::available();
  std::string dir = freshDirectory("killed");
  const std::string point = dir + "/point.json", csv = dir + "/run/trajectory.csv",
                    png = dir + "/run/trajectory.png";
  // the earlier operating point and files, then the complete continuation from them, which the
  // chain --load-state F --save-state F writes
  auto earlier = runTool({"simulate", "--t-end", "0.1", "--out", dir + "/run", "--save-state",
                          point, "--no-progress"});
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const std::string oldPoint = readFile(point), oldCsv = readFile(csv), oldPng = readFile(png);
  std::vector<std::string> chain = {"simulate", "--t-end", "0.6", "--load-state", point,
                                    "--save-state", point, "--out", dir + "/run", "--no-progress"};
  if (!plot) chain.push_back("--no-plot");
  auto started = std::chrono::steady_clock::now();
  auto complete = runTool(chain);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(complete.status, 0) << complete.err;
  const std::string newPoint = readFile(point), newCsv = readFile(csv), newPng = readFile(png);
  ASSERT_NE(newPoint, oldPoint);
  if (plot) {
    ASSERT_TRUE(isWholePng(newPng));
    ASSERT_NE(newPng, oldPng);
  }

  // kills at seeded random moments over the run's span and a little beyond
  std::mt19937 random(18);
  std::uniform_real_distribution<double> moment(0, 1.2 * seconds);
  int killedWhileRunning = 0;
  for (int trial = 0; trial < 12; ++trial) {
    writeFile(point, oldPoint);
    writeFile(csv, oldCsv);
    if (plot) writeFile(png, oldPng);
    pid_t pid = startTool(chain);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    killedWhileRunning += ::kill(pid, SIGKILL) == 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string nowPoint = readFile(point), nowCsv = readFile(csv);
    EXPECT_TRUE(nowPoint == oldPoint || nowPoint == newPoint) << "trial " << trial;
    EXPECT_TRUE(nowCsv == oldCsv || nowCsv == newCsv) << "trial " << trial;
    // the picture: the earlier one, the new one, or none (it goes with a new trajectory)
    if (fs::exists(png)) {
      std::string nowPng = readFile(png);
      EXPECT_TRUE(nowPng == oldPng || nowPng == newPng) << "trial " << trial;
      EXPECT_TRUE(isWholePng(nowPng)) << "trial " << trial;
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
