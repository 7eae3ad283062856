// The two solves of a step in lockstep against two mldivide calls one after the other: the same
// bits and the same warnings in the same order, on random, structured, singular and non-finite
// systems; and each chart's step giving the same outputs and warnings whether the debugger
// observes it (the solves one after the other, every index checked) or not (in lockstep).
//
// A NaN is compared as NaN: which of two NaN operands an addition or multiplication passes on
// (and so the sign of the result) is the instruction's operand order, which IEEE 754 leaves
// open and the compiler chooses; every other value must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "charts/mldivide.h"
#include "simhost/reference_block.h"
#include "tests/charts/chart_block.h"
#include "tests/support/host_test.h"

namespace {

using Matrix = std::array<double, 25>;  // column-major
using Vector = std::array<double, 5>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr quarvelin::DebugIds kIds{7, 8, 9};

// The bits of a value, with every NaN as the one quiet NaN.
std::uint64_t bitsOf(double v) {
  if (std::isnan(v)) v = kNaN;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

struct Pair {
  Matrix a1, a2;
  Vector b;
};

// What a pair of solves answers: the bits of both solutions and the warnings given.
struct Answer {
  std::array<std::uint64_t, 10> bits;
  std::vector<std::string> warnings;  // identifier and text of each
  bool operator==(const Answer&) const = default;
};

template <class Solve>
Answer answerOf(Solve&& solve) {
  double x[10];
  std::fill(std::begin(x), std::end(x), -12345.678);
  refhost::clearWarnings();
  refhost::CallOutcome outcome = refhost::runMexCall([&] { solve(x, x + 5); });
  EXPECT_FALSE(outcome.failed) << outcome.error;
  refhost::test::expectNothingReclaimed(outcome);
  Answer answer;
  for (int k = 0; k < 10; ++k) answer.bits[k] = bitsOf(x[k]);
  for (const refhost::Warning& w : refhost::warnings())
    answer.warnings.push_back(w.identifier + ": " + w.text);
  refhost::clearWarnings();
  return answer;
}

Answer sequential(const Pair& p) {
  return answerOf([&](double* xpos, double* xneg) {
    quarvelin::mldivide(kIds, p.a1.data(), p.b.data(), xpos);
    quarvelin::mldivide(kIds, p.a2.data(), p.b.data(), xneg);
  });
}

Answer lockstep(const Pair& p) {
  return answerOf([&](double* xpos, double* xneg) {
    quarvelin::mldivideLockstep(p.a1.data(), p.a2.data(), p.b.data(), xpos, xneg);
  });
}

// Matrices of several kinds: dense, sparse with small integers (ties, zero pivots, rank
// deficiency), with a zero column or a zero (5, 5), with repeated rows, with signed zeros,
// infinities and NaN, and the charts' own pairs (the friction term's sign reversed).
class Cases {
 public:
  explicit Cases(std::uint64_t seed) : random_(seed) {}

  Pair next() {
    Pair p;
    const int kind = pick(7);
    p.a1 = matrix(kind);
    if (kind == 6) {
      p.a2 = p.a1;
      p.a2[20] = -p.a1[20];
    } else {
      p.a2 = matrix(pick(6));
    }
    for (double& v : p.b) v = pick(3) == 0 ? element(pick(6)) : within(-10, 10);
    if (pick(8) == 0) p.b.fill(0.0);
    return p;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  double within(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  double element(int kind) {
    static constexpr double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, 1e300, kInf, -kInf, kNaN};
    switch (kind) {
      case 1: return pick(2) == 0 ? 0.0 : static_cast<double>(pick(5) - 2);
      case 5: return pick(3) == 0 ? kSpecial[pick(10)] : within(-3, 3);
      default: return within(-10, 10);
    }
  }
  Matrix matrix(int kind) {
    Matrix a;
    for (double& v : a) v = element(kind);
    switch (kind) {
      case 2:  // a zero column
        for (int i = 0, c = pick(5); i < 5; ++i) a[i + 5 * c] = pick(4) == 0 ? -0.0 : 0.0;
        break;
      case 3:  // a row repeated (or scaled by two: exact)
        for (int c = 0, r = pick(5), s = (r + 1 + pick(4)) % 5; c < 5; ++c) a[s + 5 * c] = 2 * a[r + 5 * c];
        break;
      case 4:  // the last diagonal element zero, the rest lower triangular
        for (int i = 0; i < 5; ++i)
          for (int j = i + 1; j < 5; ++j) a[i + 5 * j] = 0.0;
        a[24] = 0.0;
        break;
      case 6: {  // a chart's system: c2's or c3's matrix with random constants
        const double mu = within(-0.2, 0.2) * static_cast<double>(pick(3) - 1);
        const double C = within(-0.3, 0.3), S = within(-0.3, 0.3);
        if (pick(2) == 0) {
          const double m2 = within(0, 3), m3 = within(0, 1), I = within(0, 0.05);
          a = {m2, 0, m3, 0, 0, 0, 0, within(-1, 1), within(-1, 1), I,
               -1, 0, 1, 0, C, 0, -1, 0, 1, S, mu, -1, 0, 0, 0};
          if (pick(6) == 0) a[0] = a[2] = a[9] = 0.0;  // no masses: singular
        } else {
          a = {-1, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 1, 0, C, 0, -1, 0, 1, S, mu, -1, 0, 0, 0};
        }
        break;
      }
      default:
        break;
    }
    return a;
  }

  std::mt19937_64 random_;
};

class MldivideLockstepTest : public HostTest {};

TEST_F(MldivideLockstepTest, SameBitsAndWarningsAsTwoSolvesInTurn) {
  Cases cases(20240611);
  int oneWarning = 0, twoWarnings = 0, nonFinite = 0;
  for (int n = 0; n < 4000; ++n) {
    const Pair p = cases.next();
    const Answer expected = sequential(p);
    const Answer got = lockstep(p);
    ASSERT_EQ(got, expected) << "case " << n;
    oneWarning += expected.warnings.size() == 1;
    twoWarnings += expected.warnings.size() == 2;
    for (std::uint64_t bits : expected.bits) {
      double v;
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) {
        ++nonFinite;
        break;
      }
    }
  }
  // the cases reach what they are meant to: singular systems, one or both, and non-finite answers
  EXPECT_GT(oneWarning, 200);
  EXPECT_GT(twoWarnings, 50);
  EXPECT_GT(nonFinite, 200);
}

// Either solution may be written over the right-hand side; the warnings come first system first.
TEST_F(MldivideLockstepTest, SolutionOverTheRightHandSideAndWarningOrder) {
  Matrix singular{};  // zero: singular at column 1
  Matrix identity{};
  for (int k = 0; k < 5; ++k) identity[k * 6] = 1.0;
  const Vector b = {1, -2, 3, -4, 5};
  for (bool overFirst : {true, false}) {
    SCOPED_TRACE(overFirst);
    const Pair p{identity, singular, b};
    const Answer expected = sequential(p);
    Vector shared = b;
    Answer got = answerOf([&](double* xpos, double* xneg) {
      double* over = shared.data();
      quarvelin::mldivideLockstep(p.a1.data(), p.a2.data(), over, overFirst ? over : xpos,
                                  overFirst ? xneg : over);
      std::memcpy(overFirst ? xpos : xneg, over, sizeof shared);
    });
    EXPECT_EQ(got, expected);
  }
  // the one singular system's warning, whichever of the two it is
  for (const Pair& p : {Pair{singular, identity, b}, Pair{identity, singular, b}}) {
    const Answer got = lockstep(p);
    ASSERT_EQ(got.warnings.size(), 1u);
    EXPECT_EQ(got.warnings[0].rfind("Coder:MATLAB:singularMatrix: ", 0), 0u) << got.warnings[0];
    EXPECT_EQ(got, sequential(p));
  }
  EXPECT_EQ(lockstep({singular, singular, b}).warnings.size(), 2u);
}

using charts_test::ChartBlock;
using charts_test::Physical;

// The outputs and warnings of one step.
struct Step {
  std::vector<std::uint64_t> bits;
  std::vector<std::string> warnings;
  bool operator==(const Step&) const = default;
};

Step stepOnce(ChartBlock& chart) {
  refhost::clearWarnings();
  EXPECT_EQ(chart.step(), "");
  Step step;
  const int outputs = chart.chart() == 2 ? 1 : 3;
  for (int port = 1; port <= outputs; ++port) {
    for (double v : chart.block().output(port)) step.bits.push_back(bitsOf(v));
  }
  for (const refhost::Warning& w : refhost::warnings()) step.warnings.push_back(w.identifier);
  refhost::clearWarnings();
  return step;
}

class ChartLockstepTest : public charts_test::ChartTest {};

TEST_F(ChartLockstepTest, ObservedAndUnobservedStepsGiveTheSameOutputs) {
  Physical massless;
  massless.m2 = massless.m3 = massless.I3S3 = 0.0;  // c2's systems singular: two warnings
  std::mt19937_64 random(7);
  auto within = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  int warned = 0;
  for (int chartNumber : {2, 3}) {
    for (const Physical& physical : {Physical{}, massless}) {
      ChartBlock chart(chartNumber, physical);
      chart.start();
      for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        // states of both signs of every velocity, large drives for negative normal forces,
        // now and then a zero velocity, an infinity or a NaN
        std::vector<std::vector<double>> inputs;
        for (int width : chartNumber == 2 ? std::vector<int>{4, 1, 1} : std::vector<int>{4, 2, 2, 2, 2}) {
          std::vector<double> values(static_cast<std::size_t>(width));
          for (double& v : values) v = within(-3, 3) * (n % 3 == 0 ? 30.0 : 1.0);
          inputs.push_back(values);
        }
        if (n % 17 == 0) inputs[0][2] = 0.0;
        if (n % 29 == 0) inputs[0][n % 4] = n % 2 == 0 ? kNaN : kInf;
        for (std::size_t port = 0; port < inputs.size(); ++port)
          chart.block().input(static_cast<int>(port)) = inputs[port];

        const Step unobserved = stepOnce(chart);
        refhost::startDebugRecording();
        const Step observed = stepOnce(chart);
        refhost::stopDebugRecording();
        EXPECT_GT(refhost::debugRecording().size(), 500u) << "the observed step was not seen";
        refhost::clearDebugRecording();
        ASSERT_EQ(unobserved, observed);
        warned += !unobserved.warnings.empty();
      }
    }
  }
  EXPECT_GE(warned, 300) << "the massless plant warns on every step";
}

// Coverage alone observes the step but wants no index check: the solves still run one after
// the other, between the script lines of their two statements, with the same answers.
TEST_F(ChartLockstepTest, CoverageSeesBothSolveLinesWithTheSameOutputs) {
  struct Lines {
    int chart, first, second;
  };
  for (const Lines& lines : {Lines{2, 27, 28}, Lines{3, 50, 51}}) {
    SCOPED_TRACE(lines.chart);
    refhost::resetDebugger();  // coverage counts from no earlier chart
    ChartBlock chart(lines.chart, Physical{});
    chart.start();
    chart.block().input(0) = {0.1, -0.4, 0.3, 1.5};
    const Step unobserved = stepOnce(chart);
    refhost::setDebugCoverage(true);
    ASSERT_FALSE(host::debug_checking);
    const Step covered = stepOnce(chart);
    refhost::setDebugCoverage(false);
    EXPECT_EQ(covered, unobserved);
    const std::uint32_t number =
        lines.chart == 2 ? chart.c2().debugChartNumber : chart.c3().debugChartNumber;
    std::vector<int> run;
    for (const auto& [line, count] : refhost::coverageOfChart(number).lines) {
      EXPECT_EQ(count, 1) << "line " << line;
      run.push_back(line);
    }
    EXPECT_NE(std::find(run.begin(), run.end(), lines.first), run.end());
    EXPECT_NE(std::find(run.begin(), run.end(), lines.second), run.end());
  }
}

}  // namespace
