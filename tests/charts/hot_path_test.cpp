// One output step allocates nothing: no operator new, no MATLAB array or memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "charts/chart_ops.h"
#include "tests/charts/chart_block.h"
#include "tests/support/counting_new.h"


namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

// Calls each chart's gateway directly through the block's ChartOps, three times in a row, and
// counts the uses of operator new and the host allocations made meanwhile; both must be zero. The
// output is filled with -1 before each step, so a step that did nothing could not pass for one
// that allocates nothing.
class HotPathTest : public ChartTest {};

TEST_F(HotPathTest, OutputStepAllocatesNothing) {
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    ChartBlock chart(number);
    chart.start();
    chart.block().input(0) = {0.1, 0.2, 0.3, 0.4};
    const int outputPort = number == 2 ? 1 : 3;
    auto* ops = static_cast<quarvelin::ChartOps*>(chart.block().userData());
    ASSERT_NE(ops, nullptr);
    // The counts are meant for a step nobody observes, so the test stops if the debugger is still
    // watching.
    ASSERT_FALSE(host::debug_observing);
    for (int step = 0; step < 3; ++step) {
      chart.block().output(outputPort).assign(chart.block().output(outputPort).size(), -1.0);
      long news = 0, allocations = 0;
      auto outcome = refhost::runMexCall([&] {
        const long before = refhost::allocationsSoFar();
        news = testsupport::newsDuring([&] { ops->onGateway(ops->instance); });
        allocations = refhost::allocationsSoFar() - before;
      });
      EXPECT_FALSE(outcome.failed);
      refhost::test::expectNothingReclaimed(outcome);
      EXPECT_EQ(news, 0) << "operator new during a step";
      EXPECT_EQ(allocations, 0) << "host allocations during a step";
      EXPECT_NE(chart.block().output(outputPort)[0], -1.0) << "the step did not run";
    }
  }
}

}  // namespace
