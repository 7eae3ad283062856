// The measurement noise's generator and its sample-and-hold.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "simulator/measurement_noise.h"

namespace {

using simulator::MeasurementNoise;
using simulator::NormalGenerator;

TEST(MeasurementNoise, TheGeneratorIsASeededStreamThatCanBeCarriedOn) {
  NormalGenerator a(42), b(42), c(43);
  std::set<std::uint64_t> seen;
  for (int k = 0; k < 1000; ++k) {
    std::uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    seen.insert(x);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_NE(NormalGenerator(42).next(), c.next());
  // a copy of the state mid-pair goes on with the same deviates
  a.normal();
  NormalGenerator copy = a;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.normal(), copy.normal());
  // uniform deviates stay in [0, 1)
  for (int k = 0; k < 10000; ++k) {
    double u = a.uniform();
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 1);
  }
}

TEST(MeasurementNoise, NormalDeviatesHaveMeanZeroAndUnitVariance) {
  NormalGenerator g(1);
  const int n = 200000;
  double sum = 0, squares = 0, fourth = 0;
  int beyondTwo = 0;
  for (int k = 0; k < n; ++k) {
    double x = g.normal();
    sum += x;
    squares += x * x;
    fourth += x * x * x * x;
    beyondTwo += std::fabs(x) > 2;
  }
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(squares / n, 1, 0.01);
  EXPECT_NEAR(fourth / n, 3, 0.06);
  EXPECT_NEAR(static_cast<double>(beyondTwo) / n, 0.0455, 0.002);
}

TEST(MeasurementNoise, SamplesAreDrawnAtTheirTimesAndHeld) {
  MeasurementNoise noise({1, 2, 0, 0}, 0.01, 5, 0);
  noise.advanceTo(0);
  auto first = noise.held();
  EXPECT_NE(first[0], 0);
  EXPECT_EQ(first[2], 0);
  EXPECT_EQ(noise.nextSample, 1);
  for (double t : {0.002, 0.005, 0.0099}) {
    noise.advanceTo(t);
    EXPECT_EQ(noise.held(), first) << t;
  }
  noise.advanceTo(0.01);
  EXPECT_NE(noise.held(), first);
  EXPECT_EQ(noise.nextSample, 2);
  // a jump passes the samples in between, so that the stream stays that of every sample
  MeasurementNoise jumped({1, 2, 0, 0}, 0.01, 5, 0), stepped({1, 2, 0, 0}, 0.01, 5, 0);
  jumped.advanceTo(0.055);
  for (int k = 0; k <= 5; ++k) stepped.advanceTo(k * 0.01);
  EXPECT_EQ(jumped.held(), stepped.held());
  // started later, the first sample is the one due then
  MeasurementNoise late({1, 1, 1, 1}, 0.01, 5, 0.055);
  EXPECT_EQ(late.nextSample, 5);
}

}  // namespace
