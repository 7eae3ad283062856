// The run's metrics against integrals worked out by hand: rows at uneven times, the tenths'
// windows, an early stop, the drives' work and the settling of a rest-to-rest move.
#include <gtest/gtest.h>

#include <cmath>

#include "simulator/run_metrics.h"

namespace {

using simulator::RunMetrics;
using simulator::StateVector;

TEST(RunMetrics, ErrorsAreWeightedByTheTimeBetweenRows) {
  // e1 = t on [0, 1] at uneven rows: the integral of e^2 by trapezoids over the rows
  const double times[] = {0, 0.05, 0.1, 0.4, 0.5, 0.9, 0.95, 1};
  RunMetrics metrics(0, 1, std::nullopt);
  double expected = 0, previous = 0;
  for (double t : times) {
    metrics.add(t, StateVector{}, {t, 0.5}, 0, 0, false, false);
    expected += (t - previous) * (previous * previous + t * t) / 2;
    previous = t;
  }
  auto r = metrics.result(true);
  EXPECT_DOUBLE_EQ(*r.coordinates[0].rms, std::sqrt(expected));
  // a row count would weigh the crowded ends: sqrt(mean of t^2) over the rows
  double byRows = 0;
  for (double t : times) byRows += t * t;
  EXPECT_GT(std::fabs(*r.coordinates[0].rms - std::sqrt(byRows / 8)), 0.01);
  EXPECT_DOUBLE_EQ(*r.coordinates[1].rms, 0.5);
  EXPECT_EQ(*r.coordinates[0].maxAbs, 1);
  // the first tenth [0, 0.1] holds the rows 0, 0.05, 0.1; the last [0.9, 1] three more
  EXPECT_DOUBLE_EQ(*r.coordinates[0].rmsFirstTenth,
                   std::sqrt((0.05 * (0 + 0.0025) / 2 + 0.05 * (0.0025 + 0.01) / 2) / 0.1));
  EXPECT_DOUBLE_EQ(*r.coordinates[0].rmsLastTenth,
                   std::sqrt((0.05 * (0.81 + 0.9025) / 2 + 0.05 * (0.9025 + 1) / 2) / 0.1));
}

TEST(RunMetrics, AWindowThatCutsAnIntervalTakesItsShare) {
  // constant error 2 from 0 to 10 with rows every 3 s: the windows [0, 1] and [9, 10] cut
  // the intervals, and a constant keeps its value in every window
  RunMetrics metrics(0, 10, std::nullopt);
  for (double t : {0.0, 3.0, 6.0, 9.5, 10.0}) metrics.add(t, StateVector{}, {2, -2}, 0, 0, false, false);
  auto r = metrics.result(true);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(*r.coordinates[i].rms, 2);
    EXPECT_DOUBLE_EQ(*r.coordinates[i].rmsFirstTenth, 2);
    EXPECT_DOUBLE_EQ(*r.coordinates[i].rmsLastTenth, 2);
  }
}

TEST(RunMetrics, AnEarlyStopLeavesWhatItCannotKnowEmpty) {
  RunMetrics metrics(0, 10, simulator::RestToRestMove{1, 4, {0, 0}, {0.5, 0}});
  metrics.add(0, StateVector{}, {0.1, 0}, 0, 0, false, false);
  metrics.add(0.5, StateVector{}, {0.1, 0}, 0, 0, false, false);
  auto r = metrics.result(false);
  EXPECT_DOUBLE_EQ(*r.coordinates[0].rms, 0.1);
  EXPECT_FALSE(r.coordinates[0].rmsFirstTenth);  // 0.5 s of the tenth's 1 s
  EXPECT_FALSE(r.coordinates[0].rmsLastTenth);
  EXPECT_FALSE(r.coordinates[0].settling);
  EXPECT_FALSE(r.coordinates[0].finalError);
  EXPECT_FALSE(r.coordinates[0].overshoot);
  // a single row covers no time: no RMS, but its largest error
  RunMetrics one(0, 10, std::nullopt);
  one.add(0, StateVector{}, {0.3, 0}, 0, 0, false, false);
  EXPECT_FALSE(one.result(false).coordinates[0].rms);
  EXPECT_EQ(*one.result(false).coordinates[0].maxAbs, 0.3);
}

TEST(RunMetrics, WorkEnergyPeaksAndTimeAtALimit) {
  // F12 = 2 against x12t = +-1 alternating each second: work cancels, energy adds
  RunMetrics metrics(0, 4, std::nullopt);
  const double velocity[] = {1, 1, -1, -1, 1};
  for (int k = 0; k <= 4; ++k) {
    StateVector y{};
    y[2] = velocity[k];
    y[3] = 0.5;
    metrics.add(k, y, {0, 0}, 2, k == 3 ? -3 : 1, k < 2, false);
  }
  auto r = metrics.result(true);
  // per row F12 x12t = 2, 2, -2, -2, 2 and M23 fi23t = 0.5, 0.5, 0.5, -1.5, 0.5: the power
  // 2.5, 2.5, -1.5, -3.5, 2.5 and its absolute parts 2.5, 2.5, 2.5, 3.5, 2.5, by trapezoids
  EXPECT_DOUBLE_EQ(*r.work, 2.5 + 0.5 - 2.5 - 0.5);
  EXPECT_DOUBLE_EQ(*r.absoluteEnergy, 2.5 + 2.5 + 3 + 3);
  EXPECT_EQ(*r.drives[0].peakAbs, 2);
  EXPECT_EQ(*r.drives[1].peakAbs, 3);
  EXPECT_EQ(*r.drives[0].timeAtLimit, 2);  // the rows at 0 s and 1 s hold to 2 s
  EXPECT_EQ(*r.drives[1].timeAtLimit, 0);
}

TEST(RunMetrics, SettlingOvershootAndFinalErrorOfARestToRestMove) {
  // the slide overshoots to 0.52 m at 4.5 s, is back within 0.01 m of 0.5 from 5 s on
  RunMetrics metrics(0, 8, simulator::RestToRestMove{1, 4, {0, 0}, {0.5, 0}});
  struct Row {
    double t, x12, fi23;
  };
  const Row rows[] = {{0, 0, 0},      {2, 0.25, 0.02},  {4, 0.48, -0.03}, {4.5, 0.52, 0.012},
                      {5, 0.509, 0.005}, {6, 0.495, -0.02}, {7, 0.501, 0.001}, {8, 0.5005, 0.0}};
  for (const Row& row : rows) {
    StateVector y{};
    y[0] = row.x12;
    y[1] = row.fi23;
    metrics.add(row.t, y, {0.5 - row.x12, -row.fi23}, 0, 0, false, false);
  }
  auto r = metrics.result(true);
  EXPECT_DOUBLE_EQ(*r.coordinates[0].settling, 1);  // in the band of 0.01 m from 5 s
  EXPECT_DOUBLE_EQ(*r.coordinates[0].overshoot, 0.52 - 0.5);
  EXPECT_DOUBLE_EQ(*r.coordinates[0].finalError, 0.5 - 0.5005);
  EXPECT_DOUBLE_EQ(*r.coordinates[1].settling, 3);  // out of 0.01 rad at 6 s, in from 7 s
  EXPECT_DOUBLE_EQ(*r.coordinates[1].overshoot, 0.03);  // the held coordinate: |fi23| after 1 s
  // a coordinate that ends outside its band has not settled
  metrics.add(9, StateVector{0.6}, {-0.1, 0}, 0, 0, false, false);
  EXPECT_FALSE(metrics.result(true).coordinates[0].settling);
}

}  // namespace
