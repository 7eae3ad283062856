// The whole-run benchmark's alternatives compute the simulator's closed loop: the plain C++
// loop's trajectory.csv byte for byte, scipy's and Octave's right-hand sides to their
// solvers' tolerance, over a short horizon.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/whole_run/plain_closed_loop.h"

namespace {

namespace fs = std::filesystem;
using State = std::array<double, 6>;

constexpr const char* kHorizon = "0.2";

struct Command {
  int status = -1;
  std::string out;
};

// Runs a shell command line (every part quoted by the caller); standard error goes to the
// test's own.
Command runCommand(const std::string& line) {
  Command c;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return c;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) c.out.append(buffer, n);
  const int status = ::pclose(pipe);
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path freshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("quarvelin-bench-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The final state: the six numbers after "final" in the alternatives' answers, or those after
// x12 ... epsil on the simulator summary's "final state" line.
bool parseFinal(const std::string& text, State& state) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] != "final") continue;
      if (i + 1 < w.size() && w[i + 1] == "state" && w.size() >= i + 15) {
        // final state t T x12 A fi23 B x12t C fi23t D epsil E F
        const std::size_t at[6] = {i + 5, i + 7, i + 9, i + 11, i + 13, i + 14};
        for (int k = 0; k < 6; ++k) state[k] = std::stod(w[at[k]]);
        return true;
      }
      if (w.size() >= i + 7) {
        for (int k = 0; k < 6; ++k) state[k] = std::stod(w[i + 1 + k]);
        return true;
      }
    }
  }
  return false;
}

// The simulator's own run over the horizon: its trajectory.csv's folder and its final state.
struct SimulatorRun {
  fs::path folder;
  State final{};
};

const SimulatorRun& simulatorRun() {
  static const SimulatorRun run = [] {
    SimulatorRun r;
    r.folder = freshFolder("simulator");
    const Command c = runCommand(quoted(QUARVELIN_TOOL) + " simulate --no-plot --no-progress --t-end " +
                                 kHorizon + " --out " + quoted(r.folder.string()));
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_TRUE(parseFinal(c.out, r.final)) << c.out;
    return r;
  }();
  return run;
}

TEST(PlainClosedLoop, WritesTheSimulatorsTrajectoryByteForByte) {
  const SimulatorRun& simulator = simulatorRun();
  const fs::path folder = freshFolder("plain");
  const fs::path csv = folder / "trajectory.csv";
  const bench::whole_run::PlainRunResult r = bench::whole_run::runPlainClosedLoop(0.2, 0.001, csv.string());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.rows, 201);
  const std::string expected = readFile(simulator.folder / "trajectory.csv");
  const std::string written = readFile(csv);
  ASSERT_FALSE(expected.empty());
  // compared line by line first, so that a difference names its row
  std::istringstream a(expected), b(written);
  std::string lineA, lineB;
  for (int row = 0; std::getline(a, lineA); ++row) {
    ASSERT_TRUE(std::getline(b, lineB)) << "the plain loop's CSV ends before row " << row;
    ASSERT_EQ(lineB, lineA) << "row " << row;
  }
  EXPECT_EQ(written, expected);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.finalState[k], simulator.final[k]) << "state " << k;
  // only the file itself is left: the temporary file was renamed into place
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST(PlainClosedLoop, ReportsACsvItCannotWriteAndLeavesNothing) {
  const fs::path folder = freshFolder("unwritable");
  const fs::path csv = folder / "missing" / "trajectory.csv";
  const bench::whole_run::PlainRunResult r = bench::whole_run::runPlainClosedLoop(0.01, 0.001, csv.string());
  EXPECT_NE(r.error.find("cannot write '" + csv.string() + "'"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(csv));
  fs::remove_all(folder);
}

// scipy's RK45 and Octave's ode45 at tight tolerances against the simulator's RK4 at 1 ms: both
// are within about 1e-9 of the true solution here, so a state further off than 1e-7 (relative
// to the larger of 1 and the state) is a different right-hand side.
struct Alternative {
  const char* name;
  std::string command;
};

void PrintTo(const Alternative& alternative, std::ostream* out) { *out << alternative.name; }

class AlternativeSolver : public ::testing::TestWithParam<Alternative> {};

TEST_P(AlternativeSolver, ReachesTheSimulatorsFinalState) {
  const SimulatorRun& simulator = simulatorRun();
  const Command c = runCommand(GetParam().command + " 2>/dev/null");
  ASSERT_EQ(c.status, 0) << GetParam().name << " did not run (scripts/install-deps --all installs it):\n"
                         << c.out;
  State final{};
  ASSERT_TRUE(parseFinal(c.out, final)) << c.out;
  const char* names[6] = {"x12", "fi23", "x12t", "fi23t", "epsil1", "epsil2"};
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(final[k], simulator.final[k], 1e-7 * std::max(1.0, std::fabs(simulator.final[k])))
        << GetParam().name << ": " << names[k];
}

const std::string kWholeRun = std::string(QUARVELIN_SOURCE_DIR) + "/bench/whole_run/";

INSTANTIATE_TEST_SUITE_P(
    WholeRun, AlternativeSolver,
    ::testing::Values(
        Alternative{"scipy", "/usr/bin/python3 " + quoted(kWholeRun + "scipy_loop.py") + " --t-end " +
                                 kHorizon + " --rtol 1e-10 --atol 1e-12"},
        Alternative{"octave", "octave-cli --no-gui --norc " + quoted(kWholeRun + "octave_loop.m") + " " +
                                  kHorizon + " 1e-10 1e-12"}),
    [](const ::testing::TestParamInfo<Alternative>& info) { return std::string(info.param.name); });

}  // namespace
