// The closed loop under an adaptive solver: output calls as major and minor steps, rows at the
// accepted steps, stop times reached in order, a block error at a stop time; in a build without
// SUNDIALS, the answer that it has no adaptive solvers and no call of the blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simulator/adaptive_loop.h"
#include "simulator/closed_loop.h"
#include "simulator/trajectories.h"
#include "tests/support/module_test.h"

namespace {

using simulator::AdaptiveLoop;
using simulator::AdaptiveOptions;
using simulator::ClosedLoop;
using simulator::LoopSample;

class AdaptiveLoopTest : public ModuleTest {
 protected:
  // A started and enabled closed loop for each test; disabled and terminated after it.
  void SetUp() override {
    ModuleTest::SetUp();
    loop_ = std::make_unique<ClosedLoop>(simulator::BlockParameters{});
    ASSERT_EQ(loop_->start(), "");
    ASSERT_EQ(loop_->enable(), "");
  }
  void TearDown() override {
    if (loop_) {
      loop_->disable();
      loop_->terminate();
      loop_.reset();
    }
    ModuleTest::TearDown();
  }
  std::unique_ptr<ClosedLoop> loop_;
};

TEST_F(AdaptiveLoopTest, AnswersWhetherThisBuildHasTheAdaptiveSolvers) {
  for (const char* name : {"dopri5", "bs23", "bdf"}) EXPECT_TRUE(simulator::isAdaptiveSolver(name));
  EXPECT_FALSE(simulator::isAdaptiveSolver("rk4"));
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("rest-to-rest");
  AdaptiveLoop adaptive(*loop_, *demand, AdaptiveOptions{}, false);
  std::vector<double> rows;
  adaptive.onRow = [&](const LoopSample& s) {
    rows.push_back(s.t);
    return true;
  };
  const AdaptiveLoop::Result result = adaptive.run(0, simulator::StateVector{}, 1.5);
#ifdef QUARVELIN_HAVE_ADAPTIVE
  EXPECT_EQ(simulator::adaptiveSolversMissing(), "");
  EXPECT_EQ(result.stopReason, "");
  EXPECT_EQ(result.endTime, 1.5);
  EXPECT_FALSE(rows.empty());
#else
  EXPECT_EQ(simulator::adaptiveSolversMissing(),
            "this build does not have the adaptive solvers (dopri5, bs23, bdf): it was made "
            "without SUNDIALS");
  EXPECT_TRUE(result.solverFailed);
  EXPECT_EQ(result.stopReason, simulator::adaptiveSolversMissing());
  EXPECT_TRUE(rows.empty());  // no call of the blocks
  EXPECT_EQ(adaptive.statistics().majorCalls, 0);
#endif
}

#ifdef QUARVELIN_HAVE_ADAPTIVE

TEST_F(AdaptiveLoopTest, EachAcceptedStepIsOneMajorCallAndARow) {
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("rest-to-rest");
  for (const char* solver : {"dopri5", "bs23", "bdf"}) {
    SCOPED_TRACE(solver);
    AdaptiveOptions options;
    options.solver = solver;
    options.rtol = 1e-4;  // few steps: the test runs under valgrind too
    options.atol = {1e-6};
    AdaptiveLoop adaptive(*loop_, *demand, options, false);
    std::vector<LoopSample> rows;
    std::vector<double> stops;
    long long steps = 0;
    adaptive.onRow = [&](const LoopSample& s) {
      rows.push_back(s);
      return true;
    };
    adaptive.onStep = [&](double) { ++steps; return true; };
    adaptive.atStopTime = [&](double t) {
      stops.push_back(t);
      return std::string();
    };
    const AdaptiveLoop::Result result = adaptive.run(0.5, simulator::StateVector{}, 4.5);
    ASSERT_EQ(result.blockError, "");
    ASSERT_EQ(result.stopReason, "");
    const simulator::AdaptiveStatistics& st = adaptive.statistics();
    EXPECT_EQ(st.steps, steps);
    EXPECT_EQ(st.majorCalls, steps + 1);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps + 1));
    EXPECT_EQ(rows.front().t, 0.5);
    EXPECT_EQ(rows.back().t, 4.5);
    for (const LoopSample& row : rows) {
      EXPECT_NE(row.plantBranch, 0) << "no friction decision at " << row.t;
      EXPECT_NE(row.controllerBranch, 0) << "no friction decision at " << row.t;
    }
    // the start, the move's ends and the end, in order
    EXPECT_EQ(stops, (std::vector<double>{0.5, 1.0, 4.0, 4.5}));
    EXPECT_EQ(st.restarts, 2);
    EXPECT_GT(st.derivativeEvaluations, st.steps);
    EXPECT_EQ(st.gridCalls, 0);
  }
}

TEST_F(AdaptiveLoopTest, ABlockErrorAtAStopTimeEndsTheRunThere) {
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("sine");
  AdaptiveLoop adaptive(*loop_, *demand, AdaptiveOptions{}, false);
  adaptive.addStopTimes({0.25});
  adaptive.atStopTime = [](double t) {
    return t == 0.25 ? std::string("Quarvelin/Plant: the parameter update failed") : std::string();
  };
  double last = -1;
  adaptive.onRow = [&](const LoopSample& s) {
    last = s.t;
    return true;
  };
  const AdaptiveLoop::Result result = adaptive.run(0, simulator::StateVector{}, 1);
  EXPECT_EQ(result.blockError, "Quarvelin/Plant: the parameter update failed");
  EXPECT_FALSE(result.solverFailed);
  EXPECT_LT(last, 0.25);  // the major step on 0.25 was not made
  EXPECT_LT(result.endTime, 0.25);
}

#endif

}  // namespace
