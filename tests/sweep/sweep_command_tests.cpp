// `quarvelin sweep` as a user runs it: the mismatch study's error growing away from the matched
// plant, the same sweep.csv whatever the number of workers, a killed sweep resumed into the same
// file, a dying worker, a second sweep into a folder in use, and bad studies refused whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/json.h"
#include "sweep/results_file.h"
#include "tests/cli/tool_support.h"

// Starts the built tool as a separate process and judges it by its exit status, its streams and
// the files it leaves. runTool returns once the tool has ended; Background returns at once, so
// that a test can follow sweep.csv with waitForRows and kill the sweep or a worker in mid-run.
// Each test works in a directory of its own name, and within a test the order matters: a resume or
// a refusal is checked against the files that earlier commands left there. The environment
// declared here is handed on to the background process.
extern char** environ;

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::writeFile;

// Read from the source tree, so the 64 rows expected of it below have to follow any change to the
// example's grid.
const std::string kExample = std::string(QUARVELIN_SOURCE_DIR) + "/examples/mismatch-sweep.json";

// 64 runs of 10,000 steps each, long enough to be caught half way.
const char* kSlowStudy = R"({"base": {"t-end": 1, "step": 1e-4},
  "vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0.25, "to": 4, "count": 8, "scale": "log"}},
           {"parameter": "b", "block": "plant", "range": {"from": 0.1, "to": 1.5, "count": 8}}]})";

std::vector<std::string> sweepArgs(const std::string& dir, const std::string& study,
                                   std::vector<std::string> options = {}) {
  std::vector<std::string> args = {"sweep", "--no-progress", "--out", dir};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(study);
  return args;
}

// The rows of a results file (its lines after the header), each checked to be whole.
std::vector<std::string> rowsOf(const std::string& path) {
  std::string text = readFile(path);
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#' && line.rfind("run,", 0) != 0) rows.push_back(line);
  return rows;
}

// Counts newlines less the three lines above the rows: 12 newlines give 9 rows, 3 or fewer give 0.
// A row still being written has no newline yet and is not counted, so the function can be used on
// a growing file.
long countRows(const std::string& path) {
  std::string text = readFile(path);
  long lines = 0;
  for (char c : text) lines += c == '\n';
  return lines > 3 ? lines - 3 : 0;
}

// The tool started in a process group of its own, its streams to files.
struct Background {
  // Above 0 while there is a process to clean up. After wait() a test sets it back to -1, because
  // the number of a reaped process may be given to another one.
  pid_t pid = -1;
  std::string err;
  Background(const std::vector<std::string>& args, const std::string& errPath) : err(errPath) {
    std::vector<std::string> argv{QUARVELIN_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers are taken only once argv is complete: a growing vector moves its strings, and
    // the text of a short string moves with it. posix_spawn finds the end of the list by the null
    // pointer added last.
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Group 0 makes the child leader of a new group whose number is its own pid. Signalling -pid
    // then reaches the sweep and the workers it started, but not the test program.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without this flag the group set above is ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn(&pid, QUARVELIN_TOOL, &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Returns the raw status, to be read with WIFEXITED or WIFSIGNALED. It leaves pid alone, so the
  // caller has to reset it.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  ~Background() {
    // Cleans up when a failed ASSERT leaves the test early, so that no sweep runs on behind the
    // other tests. With pid at -1 the negated number would be 1, a process that is not ours.
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
  }
};

// Waits until `path` holds at least `rows` rows; false after 60 s.
bool waitForRows(const std::string& path, long rows) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline is looked at only while rows are lacking. More rows than asked for may be there
  // on return, so callers count again when they need the number.
  while (countRows(path) < rows)
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

double cell(const std::vector<std::string>& columns, const std::string& row, const std::string& name) {
  std::vector<std::string> cells;
  std::stringstream in(row);
  std::string c;
  while (std::getline(in, c, ',')) cells.push_back(c);
  // A column is found by its position in the header, which must match the row's. getline yields no
  // cell for an empty text after the last comma, so a row can have fewer cells than there are
  // columns.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name && i < cells.size()) return *simulator::json::parseNumberToken(cells[i]);
  ADD_FAILURE() << "no column " << name;
  return NAN;
}

TEST(SweepCommand, APlantHeavierOrLighterThanTheControllersModelTracksWorseTheFurtherItIs) {
  const std::string dir = freshDirectory("mismatch");
  // the run starts on the demand, so that the matched plant tracks it exactly
  writeFile(dir + "/m3.json", R"({"base": {"t-end": 1, "params": {"m3": 0.5},
      "x0": [0.1, 0, 0.3141592653589793, 1.2566370614359172]},
    "vary": [{"parameter": "m3", "block": "plant", "range": {"from": 0.25, "to": 4, "count": 9, "scale": "log"}}]})");
  clitest::ToolRun run = runTool(sweepArgs(dir + "/out", dir + "/m3.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(reportsLeak(run)) << run.err;
  EXPECT_NE(run.out.find("completed 9, ended otherwise 0"), std::string::npos) << run.out;
  sweep::ResultTable table;
  std::string error;
  ASSERT_TRUE(sweep::readResults(dir + "/out/sweep.csv", table, error)) << error;
  ASSERT_EQ(table.rows.size(), 9u);
  std::vector<std::string> rows = rowsOf(dir + "/out/sweep.csv");
  std::vector<double> m3, rms, fi23;
  for (const std::string& row : rows) {
    m3.push_back(cell(table.columns, row, "plant.m3"));
    rms.push_back(cell(table.columns, row, "x12.rms"));
    fi23.push_back(cell(table.columns, row, "fi23.max_abs"));
  }
  // Nine values from 0.25 to 4 have the ratio 16^(1/8) = sqrt(2), so index 2 is 0.25 * 2 = 0.5,
  // the m3 that the base gives the controller as well.
  ASSERT_EQ(m3[2], 0.5);
  EXPECT_LT(rms[2], 1e-9);  // the matched run tracks the demand
  // Compares pairs on one side of 0.5 by their distance in ratio. For m3 = 0.707 and 1 the
  // logarithms are 0.35 and 0.69, so the first must have the smaller errors; 0.354 and 1 lie on
  // opposite sides and are passed over. The matched run gives a product of 0 and is compared with
  // both sides. The margin of 1e-9 drops a run paired with itself and distances equal but for
  // rounding.
  for (std::size_t k = 0; k < m3.size(); ++k)
    for (std::size_t j = 0; j < m3.size(); ++j)
      if (std::fabs(std::log(m3[k] / 0.5)) < std::fabs(std::log(m3[j] / 0.5)) - 1e-9 &&
          (m3[k] - 0.5) * (m3[j] - 0.5) >= 0) {
        // on either side of the matched mass, the further the worse
        EXPECT_LT(rms[k], rms[j]) << "m3 " << m3[k] << " against " << m3[j];
        EXPECT_LT(fi23[k], fi23[j]) << "m3 " << m3[k] << " against " << m3[j];
      }
  // The heaviest plant is a factor of 8 from the match, the lightest a factor of 2, and the floors
  // differ accordingly. They keep the ordering above from being satisfied by errors of rounding
  // size.
  EXPECT_GT(rms.back(), 1e-3);
  EXPECT_GT(rms.front(), 1e-4);
  EXPECT_TRUE(std::filesystem::exists(dir + "/out/sweep.png"));
}

TEST(SweepCommand, TheExamplesSweepCsvIsTheSameWithOneWorkerAndWithEight) {
  const std::string dir = freshDirectory("jobs");
  clitest::ToolRun one = runTool(sweepArgs(dir + "/one", kExample, {"--jobs", "1", "--no-plot"}));
  clitest::ToolRun eight = runTool(sweepArgs(dir + "/eight", kExample, {"--jobs", "8"}));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_FALSE(reportsLeak(one) || reportsLeak(eight)) << one.err << eight.err;
  const std::string a = readFile(dir + "/one/sweep.csv");
  EXPECT_EQ(rowsOf(dir + "/one/sweep.csv").size(), 64u);
  EXPECT_EQ(a, readFile(dir + "/eight/sweep.csv"));
  // the wall times are apart, one line per run
  EXPECT_EQ(countRows(dir + "/eight/timing.csv") + 3, 65);
  EXPECT_TRUE(std::filesystem::exists(dir + "/eight/sweep.png"));
  // a sweep.csv there already is neither overwritten nor mixed with: refused, then resumed
  clitest::ToolRun again = runTool(sweepArgs(dir + "/one", kExample, {"--no-plot"}));
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("--resume continues it, --force starts it anew"), std::string::npos) << again.err;
  clitest::ToolRun resumed = runTool(sweepArgs(dir + "/one", kExample, {"--resume", "--no-plot"}));
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("(0 carried out now, 64 before)"), std::string::npos) << resumed.out;
  EXPECT_EQ(readFile(dir + "/one/sweep.csv"), a);
}

TEST(SweepCommand, ASweepKilledHalfWayAndResumedGivesTheUnbrokenSweepsFile) {
  const std::string dir = freshDirectory("killed");
  writeFile(dir + "/slow.json", kSlowStudy);
  // The unbroken sweep is the reference for the rest of the test. It uses 4 workers, the broken
  // one 2 and the resume 3, so equal files also show that the number of workers leaves no trace.
  ASSERT_EQ(runTool(sweepArgs(dir + "/whole", dir + "/slow.json", {"--jobs", "4", "--no-plot"})).status, 0);
  const std::string whole = readFile(dir + "/whole/sweep.csv");

  const std::string csv = dir + "/broken/sweep.csv";
  {
    Background sweep(sweepArgs(dir + "/broken", dir + "/slow.json", {"--jobs", "2", "--no-plot"}),
                     dir + "/first.err");
    // Rows in the file show that the first sweep has got hold of the folder; a second one started
    // earlier could win it instead.
    ASSERT_TRUE(waitForRows(csv, 8));
    // a second sweep into the same folder is refused while the first holds it
    clitest::ToolRun second = runTool(sweepArgs(dir + "/broken", dir + "/slow.json", {"--resume"}));
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("is in use by another run"), std::string::npos) << second.err;
    ASSERT_TRUE(waitForRows(csv, 32));
    ::kill(-sweep.pid, SIGKILL);  // the sweep's process group: the sweep and its workers
    // The file is read only after this wait, when the killed sweep can no longer add to it.
    int status = sweep.wait();
    sweep.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  std::string broken = readFile(csv);
  ASSERT_EQ(broken.back(), '\n');  // every row whole
  // Counted after the kill, as more rows than the 32 waited for may have arrived. Fewer than 64
  // shows that the kill came before the end.
  const long rows = countRows(csv);
  EXPECT_LT(rows, 64);
  // The broken file is an exact beginning of the whole one, so rows are written in run order even
  // when two workers finish out of turn.
  EXPECT_EQ(broken, whole.substr(0, broken.size()));
  // as if the kill had come inside a write: a torn row, which the resume cuts off
  writeFile(csv, broken + std::to_string(rows) + ",0.25,0.");
  clitest::ToolRun resumed = runTool(sweepArgs(dir + "/broken", dir + "/slow.json", {"--resume", "--jobs", "3"}));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // If the kill left 40 rows, the torn one is numbered 40 and not counted: 24 runs are carried out
  // now and 40 were there before.
  EXPECT_NE(resumed.out.find("(" + std::to_string(64 - rows) + " carried out now, " +
                             std::to_string(rows) + " before)"),
            std::string::npos)
      << resumed.out;
  EXPECT_EQ(readFile(csv), whole);
  EXPECT_FALSE(reportsLeak(resumed)) << resumed.err;

  // another study file is refused by the resume, the file left as it was
  writeFile(dir + "/slow.json", std::string(kSlowStudy) + "\n");
  // The added newline changes nothing in the JSON's meaning, so it is the study file's text that
  // has to match for a resume.
  clitest::ToolRun other = runTool(sweepArgs(dir + "/broken", dir + "/slow.json", {"--resume"}));
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("belongs to another study"), std::string::npos) << other.err;
  EXPECT_EQ(readFile(csv), whole);
}

TEST(SweepCommand, AWorkerThatDiesEndsTheSweepWithItsRowsSoFarWhole) {
  const std::string dir = freshDirectory("worker-dies");
  writeFile(dir + "/slow.json", kSlowStudy);
  const std::string csv = dir + "/out/sweep.csv";
  Background sweep(sweepArgs(dir + "/out", dir + "/slow.json", {"--jobs", "2", "--no-plot"}),
                   dir + "/sweep.err");
  ASSERT_TRUE(waitForRows(csv, 4));
  // one of its workers, by its process id
  std::string children = readFile("/proc/" + std::to_string(sweep.pid) + "/task/" +
                                  std::to_string(sweep.pid) + "/children");
  // The kernel lists the child process ids with spaces between them, and stoi reads the first. On
  // an empty list it would throw, so the test stops here instead. The signal goes to that one
  // process, not to the group.
  ASSERT_FALSE(children.empty());
  ::kill(std::stoi(children), SIGKILL);
  int status = sweep.wait();
  sweep.pid = -1;
  // The sweep itself was not killed: it has to notice the lost worker, report it and exit on its
  // own.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err = readFile(dir + "/sweep.err");
  EXPECT_NE(err.find("died of signal 9"), std::string::npos) << err;
  EXPECT_NE(err.find("'--resume' continues"), std::string::npos) << err;
  std::string text = readFile(csv);
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> rows = rowsOf(csv);
  // Row k must begin with run number k, so the runs lost with the worker leave no gap in front of
  // rows that other runs finished.
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k].rfind(std::to_string(k) + ",", 0), 0u) << rows[k];
}

TEST(SweepCommand, RunsThatEndOtherwiseAreRowsWithTheirStatusNotAFailedSweep) {
  const std::string dir = freshDirectory("statuses");
  writeFile(dir + "/s.json", R"({"base": {"t-end": 0.2, "max-steps": 150},
    "vary": [{"parameter": "b", "block": "plant", "values": [0.5, 1e9]}]})");
  clitest::ToolRun run = runTool(sweepArgs(dir + "/out", dir + "/s.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("completed 0, ended otherwise 2 (not_finite 1, step_limit 1)"), std::string::npos)
      << run.out;
  std::vector<std::string> rows = rowsOf(dir + "/out/sweep.csv");
  ASSERT_EQ(rows.size(), 2u);
  // 150 steps reached 0.15 s, which is 0.001 s a step; the 0.2 s asked for would take 200, so the
  // limit ends the run first. The second row is pinned only up to its status, as the step at which
  // it stops being finite is left open.
  EXPECT_EQ(rows[0].rfind("0,0.5,step_limit,150,0.15,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("1,1e+09,not_finite,", 0), 0u) << rows[1];
  EXPECT_FALSE(reportsLeak(run)) << run.err;
}

TEST(SweepCommand, BadStudiesAndOptionsExitWithStatusTwoAndOneLineBeforeAnyRun) {
  const std::string dir = freshDirectory("bad");
  writeFile(dir + "/member.json", R"({"vary": [{"parameter": "m3", "block": "plant", "values": [1]}], "repeat": 2})");
  writeFile(dir + "/block.json", R"({"vary": [{"parameter": "m3", "block": "motor", "values": [1]}]})");
  writeFile(dir + "/base.json", R"({"base": {"step": -1}, "vary": [{"parameter": "m3", "block": "plant", "values": [1]}]})");
  // With mean 0.2 and sd 0.3 about one draw in four is negative, so 30 samples hold one almost
  // surely, and the fixed seed makes it the same one each time.
  writeFile(dir + "/sample.json", R"({"vary": [{"parameter": "m2", "block": "plant",
      "sample": {"law": "normal", "mean": 0.2, "sd": 0.3}}], "samples": 30, "seed": 1})");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {sweepArgs(dir + "/o", dir + "/member.json"), "unknown member 'repeat'"},
      {sweepArgs(dir + "/o", dir + "/block.json"), "\"block\" must be \"plant\", \"controller\" or \"both\", not 'motor'"},
      {sweepArgs(dir + "/o", dir + "/base.json"), "\"base\": step must be a positive number of seconds"},
      {sweepArgs(dir + "/o", dir + "/sample.json"), ": a mass cannot be negative"},
      {sweepArgs(dir + "/o", dir + "/missing.json"), "cannot read"},
      {sweepArgs(dir + "/o", kExample, {"--jobs", "0"}), "--jobs needs a whole number"},
      {sweepArgs(dir + "/o", kExample, {"--metric", "x12.speed"}), "'x12.speed' is not a metric"},
      {sweepArgs(dir + "/o", kExample, {"--resume", "--force"}), "exclude each other"},
      {{"sweep"}, "a study file is needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    clitest::ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The first newline is also the last character, so the message is a single finished line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(reportsLeak(run)) << run.err;
  }
  // the sampled mass is named by its run and its value, and nothing was begun
  clitest::ToolRun run = runTool(cases[3].args);
  EXPECT_NE(run.err.find(": run "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the plant's m2 = -"), std::string::npos) << run.err;
  // The refused sweeps above that name an output folder all name this one, so a single look covers
  // them.
  EXPECT_FALSE(std::filesystem::exists(dir + "/o/sweep.csv"));
}

}  // namespace
