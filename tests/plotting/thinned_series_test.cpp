// The thinned series keeps each column's first, extremes and last as a brute-force pass over the
// same samples finds them, keeps a one-sample spike, and feeding it never allocates.
#include "plotting/thinned_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "plotting/time_figure.h"
#include "tests/support/counting_new.h"


namespace {

using plotting::ThinnedSeries;

using testsupport::newsDuring;

// Feeds samples to ThinnedSeries and checks what each column keeps, which samples are counted but
// left out, and that feeding allocates no memory. The main check sorts random times and passes
// every sample both to the series and to a plain per-column reference, then compares the two
// column by column. Samples go in by ascending time, since a column's first and last values depend
// on the order of the calls. The other cases use hand-picked samples: a lone spike, times outside
// the range, values that are not finite, and long runs through a TimeFigure as well.
TEST(ThinnedSeries, ColumnsMatchABruteForcePassOverRandomSamples) {
  struct Case {
    double start, end;
    int columns;
    int samples;
  };
  // The third case has fewer samples than columns, so at least 380 of its 500 columns stay empty;
  // the fourth puts everything into a single column.
  const Case cases[] = {{-2, 5.5, 37, 20000}, {0, 10, 1010, 10001}, {0, 1, 500, 120}, {3, 3.001, 1, 50}};
  std::mt19937_64 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " in " << c.columns);
    std::uniform_real_distribution<double> time(c.start, c.end);
    std::normal_distribution<double> value(0, 3);
    std::vector<double> times(static_cast<std::size_t>(c.samples));
    for (double& t : times) t = time(random);
    std::sort(times.begin(), times.end());
    times.back() = c.end;  // the end itself belongs to the last column

    ThinnedSeries series(c.start, c.end, c.columns);
    struct Reference {
      long long count = 0;
      double first = 0, last = 0, low = INFINITY, high = -INFINITY, lowTime = 0, highTime = 0;
    };
    std::vector<Reference> reference(static_cast<std::size_t>(c.columns));
    for (double t : times) {
      const double v = value(random);
      series.add(t, v);
      long i = static_cast<long>(std::floor((t - c.start) / (c.end - c.start) * c.columns));
      // The end time needs the clamp: in the first case 5.5 gives (5.5 + 2) / 7.5 * 37 = 37, one
      // past the last column, 36.
      Reference& r = reference[static_cast<std::size_t>(std::clamp(i, 0L, c.columns - 1L))];
      if (r.count++ == 0) r.first = v;
      r.last = v;
      // Strict comparisons keep the time of the earliest sample when an extreme value occurs twice
      // in a column.
      if (v < r.low) r.low = v, r.lowTime = t;
      if (v > r.high) r.high = v, r.highTime = t;
    }
    ASSERT_EQ(series.columns(), c.columns);
    EXPECT_EQ(series.samples(), c.samples);
    double overallLow = INFINITY, overallHigh = -INFINITY;
    for (int i = 0; i < c.columns; ++i) {
      const auto& got = series.column(i);
      const Reference& want = reference[static_cast<std::size_t>(i)];
      ASSERT_EQ(got.count, want.count) << "column " << i;
      // An empty column has no values to compare; the reference still holds its infinite starting
      // extremes there.
      if (want.count == 0) continue;
      EXPECT_EQ(got.first, want.first) << "column " << i;
      EXPECT_EQ(got.last, want.last) << "column " << i;
      EXPECT_EQ(got.low, want.low) << "column " << i;
      EXPECT_EQ(got.high, want.high) << "column " << i;
      EXPECT_EQ(got.lowTime, want.lowTime) << "column " << i;
      EXPECT_EQ(got.highTime, want.highTime) << "column " << i;
      overallLow = std::min(overallLow, want.low);
      overallHigh = std::max(overallHigh, want.high);
    }
    double low, high;
    ASSERT_TRUE(series.range(low, high));
    // Exact equality is right here, since extremes are copied from samples and not computed.
    EXPECT_EQ(low, overallLow);
    EXPECT_EQ(high, overallHigh);
  }
}

TEST(ThinnedSeries, KeepsAOneSampleSpikeInItsColumn) {
  // 10^5 samples of a slow sine over 400 columns, one of them far above the rest
  ThinnedSeries series(0, 10, 400);
  const int n = 100000;
  const int spikeAt = 61237;
  for (int k = 0; k <= n; ++k) {
    const double t = 10.0 * k / n;
    series.add(t, k == spikeAt ? 1000.0 : std::sin(t));
  }
  // The time is computed by the same expression as in the loop, so it is the same double: 6.1237,
  // which lies at 244.9 column widths and so in column 244.
  const int column = series.columnOf(10.0 * spikeAt / n);
  ASSERT_GE(column, 0);
  EXPECT_EQ(series.column(column).high, 1000.0);
  EXPECT_EQ(series.column(column).highTime, 10.0 * spikeAt / n);
  for (int neighbour : {column - 1, column + 1}) EXPECT_LT(series.column(neighbour).high, 1.0);
  // the range after the spike leaves it out; the range over all of it has it
  double low, high;
  // Starting at the next column's start, 6.125, leaves out the spike but still includes the sine's
  // peak near 7.85.
  ASSERT_TRUE(series.range(series.columnStart(column + 1), 10, low, high));
  EXPECT_LE(high, 1.0);
  ASSERT_TRUE(series.range(low, high));
  EXPECT_EQ(high, 1000.0);
}

TEST(ThinnedSeries, LeavesOutSamplesOutsideItsRangeAndBreaksAtValuesThatAreNotFinite) {
  ThinnedSeries series(0, 1, 10);
  series.add(-0.01, 5);
  series.add(1.01, 5);
  // A time that is not a number counts as outside the range, which makes three with the two before
  // it.
  series.add(std::numeric_limits<double>::quiet_NaN(), 5);
  series.add(0.05, 1);
  // Both values that are not finite fall in column 2 and are counted apart from the samples, so
  // that column stays empty.
  series.add(0.25, std::numeric_limits<double>::infinity());
  series.add(0.26, std::numeric_limits<double>::quiet_NaN());
  series.add(0.55, 2);
  series.add(1.0, 3);
  EXPECT_EQ(series.outsideRange(), 3);
  EXPECT_EQ(series.notFinite(), 2);
  EXPECT_EQ(series.samples(), 3);
  EXPECT_FALSE(series.column(0).breakBefore);
  EXPECT_EQ(series.column(2).count, 0);
  // The break is recorded on the next column that takes a sample, not on the one where the bad
  // values fell.
  EXPECT_TRUE(series.column(5).breakBefore);
  // Columns 6 to 8 are empty too, but a gap without a bad value is not a break.
  EXPECT_FALSE(series.column(9).breakBefore);
  EXPECT_EQ(series.column(9).last, 3);
  double low, high;
  ASSERT_TRUE(series.range(low, high));
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  // With no sample there is no range, and the call answers false.
  EXPECT_FALSE(ThinnedSeries(0, 1, 4).range(low, high));
}

TEST(ThinnedSeries, FeedingAMillionSamplesAllocatesNothing) {
  // the series and a figure's series: only their construction allocates, never a sample
  for (long long samples : {10LL, 1000000LL}) {
    SCOPED_TRACE(samples);
    ThinnedSeries series(0, 1000, 1010);
    plotting::TimeFigure figure({1200, 1100}, 0, 1000);
    const int panel = figure.addPanel({"drive", {}, {}});
    const int force = figure.addSeries(panel, "force", {});
    const int moment = figure.addSeries(panel, "moment", {}, plotting::Side::right);
    const long news = newsDuring([&] {
      for (long long k = 0; k < samples; ++k) {
        // Dividing by samples - 1 puts the last sample exactly on the end, 1000, which still
        // belongs to the range.
        const double t = 1000.0 * static_cast<double>(k) / static_cast<double>(samples - 1);
        series.add(t, std::sin(t));
        figure.add(force, t, std::cos(t));
        figure.add(moment, t, t);
      }
    });
    EXPECT_EQ(news, 0);
    // The counts show that the samples were really taken in; rejected ones could also have passed
    // without allocating.
    EXPECT_EQ(series.samples(), samples);
    EXPECT_EQ(figure.series(moment).samples.samples(), samples);
  }
}

}  // namespace
