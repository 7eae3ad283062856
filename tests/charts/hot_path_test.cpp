// One output step allocates nothing: no operator new, no MATLAB array or memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "charts/chart_ops.h"
#include "tests/charts/chart_block.h"

namespace {
bool countingNew = false;
long newCalls = 0;
}  // namespace

// The program's allocation functions, counting while asked to. (GCC cannot see that these
// new and delete belong together.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (countingNew) ++newCalls;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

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
    ASSERT_FALSE(host::debug_observing);
    for (int step = 0; step < 3; ++step) {
      chart.block().output(outputPort).assign(chart.block().output(outputPort).size(), -1.0);
      long news = 0, allocations = 0;
      auto outcome = refhost::runMexCall([&] {
        const long before = refhost::allocationsSoFar();
        newCalls = 0;
        countingNew = true;
        ops->onGateway(ops->instance);
        countingNew = false;
        news = newCalls;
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
