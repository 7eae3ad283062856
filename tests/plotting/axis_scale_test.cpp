// Axis scales: ticks at 1, 2 or 5 times a power of ten covering the range, logarithmic ticks at
// the decades, and labels without rounding residue.
#include "plotting/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using plotting::AxisScale;

TEST(AxisScale, LinearTicksAreRoundAndCoverTheExtendedRange) {
  struct Case {
    double low, high;
    int maxTicks;
    double step, extendedLow, extendedHigh;
  };
  const Case cases[] = {
      {-0.1017, 0.2998, 10, 0.05, -0.15, 0.30},
      {0, 10, 11, 1, 0, 10},
      {-3.7, 4.1, 6, 2, -4, 6},
      {0.0, 119.3, 8, 20, 0, 120},
      {-0.004, 0.0137, 9, 0.005, -0.005, 0.015},
      {5, 5, 5, 0.5, 4.5, 5.5},  // an empty range becomes one about its value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    const AxisScale s = plotting::linearScale(c.low, c.high, c.maxTicks, true);
    EXPECT_DOUBLE_EQ(s.step, c.step);
    EXPECT_NEAR(s.low, c.extendedLow, 1e-12);
    EXPECT_NEAR(s.high, c.extendedHigh, 1e-12);
    ASSERT_FALSE(s.ticks.empty());
    EXPECT_LE(static_cast<int>(s.ticks.size()), c.maxTicks + 1);
    EXPECT_NEAR(s.ticks.front(), s.low, 1e-12);
    EXPECT_NEAR(s.ticks.back(), s.high, 1e-12);
    for (std::size_t i = 1; i < s.ticks.size(); ++i) EXPECT_NEAR(s.ticks[i] - s.ticks[i - 1], s.step, 1e-12);
  }
}

TEST(AxisScale, AFixedRangeKeepsItsEndsAndPutsTicksInside) {
  const AxisScale s = plotting::linearScale(-4.93, 5.2, 10, false);
  EXPECT_EQ(s.low, -4.93);
  EXPECT_EQ(s.high, 5.2);
  EXPECT_EQ(s.ticks.front(), -4);
  EXPECT_EQ(s.step, 2);
  EXPECT_EQ(s.ticks.back(), 4);
  EXPECT_DOUBLE_EQ(s.fraction(-4.93), 0);
  EXPECT_DOUBLE_EQ(s.pixel(5.2, 100, 300), 300);
}

TEST(AxisScale, LabelsAreAsShortAsTheStepAllows) {
  const AxisScale small = plotting::linearScale(-0.15, 0.35, 11, true);  // step 0.05
  EXPECT_EQ(small.label(small.ticks[1]), "-0.1");
  EXPECT_EQ(small.label(small.ticks.back()), "0.35");
  EXPECT_EQ(small.label(-0.15 + 3 * 0.05), "0");  // not exactly zero
  const AxisScale whole = plotting::linearScale(0, 10, 6, true);  // step 2
  EXPECT_EQ(whole.label(4), "4");
  const AxisScale huge = plotting::linearScale(0, 3e7, 4, true);
  EXPECT_EQ(huge.label(1e7), "1e+07");
}

TEST(AxisScale, LogarithmicTicksAreAtTheDecades) {
  const AxisScale wide = plotting::logScale(3e-4, 20, 8, true);
  EXPECT_TRUE(wide.logarithmic);
  EXPECT_DOUBLE_EQ(wide.low, 1e-4);
  EXPECT_DOUBLE_EQ(wide.high, 100);
  ASSERT_EQ(wide.ticks.size(), 7u);
  for (std::size_t i = 0; i < wide.ticks.size(); ++i) EXPECT_NEAR(std::log10(wide.ticks[i]), -4.0 + i, 1e-12);
  EXPECT_DOUBLE_EQ(wide.fraction(1e-1), 0.5);
  EXPECT_EQ(wide.label(1e-3), "0.001");
  // over few decades 2 and 5 times each get ticks too
  const AxisScale narrow = plotting::logScale(1, 100, 9, true);
  EXPECT_EQ(narrow.ticks, (std::vector<double>{1, 2, 5, 10, 20, 50, 100}));
  // a range that is not positive cannot be logarithmic
  EXPECT_FALSE(plotting::logScale(-1, 10, 5, true).logarithmic);
}

}  // namespace
