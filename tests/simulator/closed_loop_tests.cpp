// The closed loop's friction branches: read from each block's own decision in a major step's
// call (or one that asks), counted for the major steps only, alike with and without coverage.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulator/closed_loop.h"
#include "simulator/trajectories.h"
#include "tests/support/module_test.h"

namespace {

using simulator::BlockParameters;
using simulator::ClosedLoop;
using simulator::LoopSignals;
using simulator::StateVector;

// Default parameters, or gravity reversed: the normal force is then negative and both charts
// take their second system.
BlockParameters parametersWithGravity(double g) {
  BlockParameters p;
  p.controller.values[0] = g;
  p.plant.values[0] = g;
  return p;
}

class ClosedLoopBranchesTest : public ModuleTest {
 protected:
  void TearDown() override {
    if (loop_) {
      loop_->disable();
      loop_->terminate();
      loop_.reset();
    }
    refhost::setDebugCoverage(false);
    ModuleTest::TearDown();
  }
  ClosedLoop& startLoop(double g) {
    loop_ = std::make_unique<ClosedLoop>(parametersWithGravity(g));
    EXPECT_EQ(loop_->start(), "");
    EXPECT_EQ(loop_->enable(), "");
    return *loop_;
  }
  std::unique_ptr<ClosedLoop> loop_;
  std::unique_ptr<simulator::Trajectory> demand_ = simulator::makeTrajectory("sine");
};

TEST_F(ClosedLoopBranchesTest, MajorStepsGiveAndCountEachBlocksDecision) {
  struct Case {
    double g;
    int branch;  // both blocks': +1 N >= 0, -1 N < 0
    bool coverage;
  };
  for (const Case& c : {Case{9.81, 1, false}, Case{-9.81, -1, false}, Case{-9.81, -1, true}}) {
    SCOPED_TRACE(std::to_string(c.g) + (c.coverage ? " with coverage" : ""));
    refhost::setDebugCoverage(c.coverage);
    ClosedLoop& loop = startLoop(c.g);
    const StateVector y{};
    LoopSignals s;
    for (int k = 0; k < 3; ++k) {
      const double t = 0.001 * k;
      ASSERT_EQ(loop.evaluate(t, t, true, demand_->at(t), y, s), "");
      EXPECT_EQ(s.controllerBranch, c.branch);
      EXPECT_EQ(s.plantBranch, c.branch);
      // a minor step's call reads nothing and counts nothing
      ASSERT_EQ(loop.evaluate(t + 0.0005, t, false, demand_->at(t + 0.0005), y, s), "");
      EXPECT_EQ(s.controllerBranch, 0);
      EXPECT_EQ(s.plantBranch, 0);
    }
    // one that asks (a grid row's) reads the decisions without counting them
    ASSERT_EQ(loop.evaluate(0.0025, 0.002, false, demand_->at(0.0025), y, s, true), "");
    EXPECT_EQ(s.controllerBranch, c.branch);
    EXPECT_EQ(s.plantBranch, c.branch);
    EXPECT_FALSE(refhost::decisionCounting());  // counting is on only within a call
    EXPECT_EQ(host::debug_observing, c.coverage);

    const long nonNegative = c.branch > 0 ? 3 : 0, negative = c.branch < 0 ? 3 : 0;
    EXPECT_EQ(loop.controllerBranches().nonNegative, nonNegative);
    EXPECT_EQ(loop.controllerBranches().negative, negative);
    EXPECT_EQ(loop.plantBranches().nonNegative, nonNegative);
    EXPECT_EQ(loop.plantBranches().negative, negative);
    if (c.coverage) {
      // coverage still sees every call: 3 major, 3 minor and the row's
      long decisions = 0;
      for (const auto& [decision, outcome] : loop.plantCoverage().decisions)
        if (decision == 1) decisions = outcome.first + outcome.second;
      EXPECT_EQ(decisions, 7);
    }
    loop.disable();
    loop.terminate();
    loop_.reset();
    refhost::resetDebugger();
  }
}

}  // namespace
