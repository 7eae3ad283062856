// `quarvelin simulate` with the adaptive solvers: convergence to the reference solution as the
// tolerance tightens, the stop times stepped onto, rows on a grid, the solver's statistics, and
// an operating point continued by a fresh integrator.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/tool_support.h"
#include "simulator/json.h"

namespace {

using clitest::freshDirectory;
using clitest::readFile;
using clitest::reportsLeak;
using clitest::runTool;
using clitest::writeFile;
using State = std::array<double, 6>;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The summary line that starts with `key` after its indentation, or "".
std::string summaryLine(const std::string& out, const std::string& key) {
  for (const std::string& line : lines(out)) {
    std::size_t b = line.find_first_not_of(' ');
    if (b != std::string::npos && line.compare(b, key.size(), key) == 0) return line;
  }
  return "";
}

// The number after `word ` in `line` (the summary's "name value" pairs).
double numberAfter(const std::string& line, const std::string& word) {
  std::size_t at = line.find(" " + word + " ");
  if (at == std::string::npos) return NAN;
  std::stringstream in(line.substr(at + word.size() + 2));
  std::string token;
  in >> token;
  if (!token.empty() && token.back() == ',') token.pop_back();
  auto value = simulator::json::parseNumberToken(token);
  return value ? *value : NAN;
}

// x12, fi23, x12t, fi23t, epsil1, epsil2 from the summary's final state.
State finalState(const std::string& out) {
  const std::string line = summaryLine(out, "final state");
  State y;
  const char* names[4] = {"x12", "fi23", "x12t", "fi23t"};
  for (int i = 0; i < 4; ++i) y[i] = numberAfter(line, names[i]);
  std::stringstream in(line.substr(line.find(" epsil ") + 7));
  std::string a, b;
  in >> a >> b;
  y[4] = simulator::json::parseNumberToken(a).value_or(NAN);
  y[5] = simulator::json::parseNumberToken(b).value_or(NAN);
  return y;
}

double largestDifference(const State& a, const State& b) {
  double d = 0;
  for (int i = 0; i < 6; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return std::isnan(d) ? INFINITY : d;
}

// The committed reference: the default closed loop's state at 10 s (bench/work_precision).
State referenceState() {
  const std::string text = readFile(std::string(QUARVELIN_SOURCE_DIR) +
                                    "/tests/cli/fixtures/closed_loop_reference.json");
  auto value = simulator::json::parse(text);
  State y{};
  const simulator::json::Value* x = value ? value->find("x") : nullptr;
  if (!x || x->items.size() != 6) ADD_FAILURE() << "the reference fixture has no six states";
  else
    for (int i = 0; i < 6; ++i) y[i] = *simulator::json::numberOf(x->items[static_cast<size_t>(i)]);
  return y;
}

// The t column of a trajectory.csv.
std::vector<double> times(const std::string& csvPath) {
  std::vector<double> t;
  auto all = lines(readFile(csvPath));
  for (std::size_t k = 1; k < all.size(); ++k)
    t.push_back(simulator::json::parseNumberToken(all[k].substr(0, all[k].find(','))).value_or(NAN));
  return t;
}

// The summary's "steps" line of an adaptive run: "steps N (M output calls per block: A major,
// D derivative evaluations, G grid rows)".
struct Counts {
  long long accepted = -1, calls = -1, major = -1, evaluations = -1, grid = -1;
};
Counts countsOf(const std::string& out) {
  Counts c;
  const std::string line = summaryLine(out, "steps");
  std::sscanf(line.c_str(),
              " steps %lld (%lld output calls per block: %lld major, %lld derivative evaluations, "
              "%lld grid rows)",
              &c.accepted, &c.calls, &c.major, &c.evaluations, &c.grid);
  return c;
}

clitest::ToolRun simulate(const std::string& dir, std::vector<std::string> options) {
  std::vector<std::string> args = {"simulate", "--no-plot", "--no-progress", "--out", dir};
  args.insert(args.end(), options.begin(), options.end());
  return runTool(args);
}

TEST(AdaptiveSimulate, EachSolverConvergesToTheReferenceAsItsToleranceTightens) {
  // final-state error (largest over the six states) with rtol = atol = tol; the multiples
  // allow what was measured (dopri5 up to 1.5 tol, bs23 up to 25 tol, bdf up to 19 tol) with
  // room for other compilers' rounding. The reference is good to about 2e-14.
  struct Case {
    const char* solver;
    std::vector<double> tolerances;
    double multiple;
  };
  const Case cases[] = {
      {"dopri5", {1e-4, 1e-6, 1e-8, 1e-10}, 5},
      {"bs23", {1e-4, 1e-6, 1e-8}, 100},
      {"bdf", {1e-4, 1e-6, 1e-8, 1e-10}, 50},
  };
  const State reference = referenceState();
  const std::string dir = freshDirectory("adaptive_convergence");
  for (const Case& c : cases) {
    double previous = INFINITY;
    for (double tol : c.tolerances) {
      const std::string t = simulator::json::formatNumber(tol);
      SCOPED_TRACE(std::string(c.solver) + " at " + t);
      auto run = simulate(dir, {"--solver", c.solver, "--rtol", t, "--atol", t});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_FALSE(reportsLeak(run)) << run.err;
      const double error = largestDifference(finalState(run.out), reference);
      EXPECT_LE(error, c.multiple * tol);
      EXPECT_LT(error, previous);
      previous = error;
    }
  }
}

TEST(AdaptiveSimulate, StepsOntoTheDemandsBreakpointsAndTheParameterChanges) {
  const std::string dir = freshDirectory("adaptive_stop_times");
  writeFile(dir + "/change.json", "{\"changes\": [{\"t\": 2.5, \"m3\": 0.7}]}");
  writeFile(dir + "/table.csv",
            "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n0.3,0.03,0,0.1,0,0,0\n"
            "0.7,0.03,0,0,0,0,0\n");
  struct Case {
    std::vector<std::string> options;
    std::vector<double> stops;  // each must be a row: a step ends exactly there
    double end;
  };
  const Case cases[] = {
      {{"--trajectory", "rest-to-rest", "--t-end", "5"}, {1.0, 4.0}, 5},
      {{"--trajectory", "rest-to-rest", "--t-end", "5", "--params", dir + "/change.json"},
       {1.0, 2.5, 4.0}, 5},
      {{"--trajectory", dir + "/table.csv", "--t-end", "1"}, {0.3, 0.7}, 1},
  };
  for (const char* solver : {"dopri5", "bs23", "bdf"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(solver) + " " + c.options[1]);
      std::vector<std::string> options = {"--solver", solver};
      options.insert(options.end(), c.options.begin(), c.options.end());
      auto run = simulate(dir + "/run", options);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<double> t = times(dir + "/run/trajectory.csv");
      for (double stop : c.stops)
        EXPECT_NE(std::find(t.begin(), t.end(), stop), t.end()) << "no row at " << stop;
      EXPECT_EQ(numberAfter(summaryLine(run.out, "solver"), "restarts"),
                static_cast<double>(c.stops.size()));
      // rows at the accepted steps: increasing, the last on the end time
      EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
      EXPECT_EQ(t.back(), c.end);
    }
}

TEST(AdaptiveSimulate, RowsOnAGridComeFromDenseOutputAndLeaveTheStepsAsTheyAre) {
  const std::string dir = freshDirectory("adaptive_grid");
  for (const char* solver : {"dopri5", "bdf"}) {
    SCOPED_TRACE(solver);
    auto steps = simulate(dir + "/steps", {"--solver", solver, "--t-end", "2", "--rtol", "1e-8"});
    auto grid = simulate(dir + "/grid", {"--solver", solver, "--t-end", "2", "--rtol", "1e-8",
                                         "--output-step", "0.01"});
    ASSERT_EQ(steps.status, 0) << steps.err;
    ASSERT_EQ(grid.status, 0) << grid.err;
    // the same steps and derivative evaluations; one more minor-step call per grid row
    const Counts a = countsOf(steps.out), b = countsOf(grid.out);
    EXPECT_GT(a.accepted, 0);
    EXPECT_EQ(a.accepted, b.accepted);
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(a.major, b.major);
    EXPECT_EQ(a.grid, 0);
    EXPECT_EQ(b.grid, 200);
    EXPECT_EQ(b.calls, a.calls + 200);
    const std::vector<double> t = times(dir + "/grid/trajectory.csv");
    ASSERT_EQ(t.size(), 201u);  // the start and 0.01 .. 2
    for (std::size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k], static_cast<double>(k) * 0.01);

    // the interpolated states against RK4 at 0.5 ms on the same times
    auto fine = simulate(dir + "/fine", {"--t-end", "2", "--step", "0.0005"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    auto gridRows = lines(readFile(dir + "/grid/trajectory.csv"));
    auto fineRows = lines(readFile(dir + "/fine/trajectory.csv"));
    double worst = 0;
    for (std::size_t k = 1; k < gridRows.size(); ++k) {
      std::stringstream g(gridRows[k]), f(fineRows[1 + (k - 1) * 20]);
      std::string gv, fv;
      for (int column = 0; column < 7; ++column) {
        std::getline(g, gv, ',');
        std::getline(f, fv, ',');
        if (column == 0) EXPECT_EQ(std::stod(gv), std::stod(fv));
        else worst = std::max(worst, std::fabs(std::stod(gv) - std::stod(fv)));
      }
    }
    EXPECT_LE(worst, 1e-6);  // tolerance 1e-8: dense output a little looser than the steps
  }
}

TEST(AdaptiveSimulate, SummaryCountsTheSolversWorkApartFromTheMajorSteps) {
  const std::string dir = freshDirectory("adaptive_summary");
  auto run = simulate(dir, {"--solver", "dopri5", "--rtol", "1e-6"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Counts c = countsOf(run.out);
  EXPECT_GT(c.accepted, 0);
  EXPECT_EQ(c.major, c.accepted + 1);  // the start and each accepted step
  EXPECT_EQ(c.calls, c.major + c.evaluations + c.grid);
  EXPECT_EQ(c.grid, 0);
  // dopri5 (FSAL) needs six derivatives per step, more for rejected ones and first steps
  EXPECT_GE(c.evaluations, 6 * c.accepted);
  // fewer output calls than the default RK4 at 1 ms (40000) at this tolerance
  EXPECT_LT(c.calls, 40000);
  const std::string solver = summaryLine(run.out, "solver");
  EXPECT_GE(numberAfter(solver, "rejected"), 0);
  EXPECT_GT(numberAfter(solver, "smallest step"), 0);
  EXPECT_LE(numberAfter(solver, "smallest step"), numberAfter(solver, "largest step"));
  // the friction branches are counted at the major steps
  const std::string plant = summaryLine(run.out, "plant");
  long long nonNegative = -1, negative = -1;
  std::sscanf(plant.c_str(), " plant %lld %lld", &nonNegative, &negative);
  EXPECT_EQ(nonNegative + negative, c.major) << plant;
}

TEST(AdaptiveSimulate, TheJsonSummarysSolverMemberHoldsTheStatistics) {
  const std::string dir = freshDirectory("adaptive_json");
  auto text = simulate(dir, {"--solver", "bdf", "--json", "--rtol", "1e-7"});
  auto person = simulate(dir, {"--solver", "bdf", "--rtol", "1e-7"});
  ASSERT_EQ(text.status, 0) << text.err;
  auto summary = simulator::json::parse(text.out);
  ASSERT_TRUE(summary) << text.out;
  const simulator::json::Value* solver = summary->find("solver");
  ASSERT_TRUE(solver && solver->isObject()) << text.out;
  auto number = [&](const char* key) {
    const simulator::json::Value* v = solver->find(key);
    return v ? simulator::json::numberOf(*v).value_or(NAN) : NAN;
  };
  EXPECT_EQ(solver->find("name")->text, "bdf");
  EXPECT_EQ(number("rtol"), 1e-7);
  const Counts c = countsOf(person.out);
  EXPECT_EQ(number("steps"), static_cast<double>(c.accepted));
  EXPECT_EQ(number("derivative_evaluations"), static_cast<double>(c.evaluations));
  EXPECT_EQ(number("major_calls"), static_cast<double>(c.major));
  EXPECT_GT(number("jacobians"), 0);
  EXPECT_LE(number("smallest_step"), number("largest_step"));
  EXPECT_EQ(simulator::json::numberOf(*summary->find("steps")).value_or(-1), static_cast<double>(c.accepted));
}

TEST(AdaptiveSimulate, AnOperatingPointContinuesWithinTheTolerance) {
  const std::string dir = freshDirectory("adaptive_operating_point");
  for (const char* solver : {"dopri5", "bdf"}) {
    SCOPED_TRACE(solver);
    const std::vector<std::string> tol = {"--solver", solver, "--rtol", "1e-8", "--atol", "1e-10"};
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> options = tol;
      options.insert(options.end(), more.begin(), more.end());
      return options;
    };
    auto whole = simulate(dir + "/whole", with({}));
    auto first = simulate(dir + "/first", with({"--t-end", "5", "--save-state", dir + "/half.json"}));
    auto second = simulate(dir + "/second", with({"--load-state", dir + "/half.json"}));
    for (const auto* run : {&whole, &first, &second}) {
      ASSERT_EQ(run->status, 0) << run->err;
      EXPECT_FALSE(reportsLeak(*run)) << run->err;
    }
    // not bit for bit (the integrator starts afresh at 5 s), but as close as the tolerance
    // makes two runs: measured 5e-11 (dopri5) and 1.1e-8 (bdf)
    const double d = largestDifference(finalState(second.out), finalState(whole.out));
    EXPECT_LE(d, 1e-7);
    EXPECT_NE(summaryLine(second.out, "simulated time").find("from 5 s to 10 s"), std::string::npos);
    const std::vector<double> t = times(dir + "/second/trajectory.csv");
    EXPECT_EQ(t.front(), 5.0);
  }
}

}  // namespace
