// The two chart computations: the equation of motion (c2) and the tracking controller (c3),
// stepped through mexFunction on the reference host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;
using charts_test::Physical;
using charts_test::watchStep;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

bool nearlyEqual(double a, double b, double tolerance = 1e-9) {
  return std::abs(a - b) <= tolerance * std::max({1.0, std::abs(a), std::abs(b)});
}

struct C2Input {
  std::vector<double> x;
  double F12, M23;
};

void setInputs(ChartBlock& chart, const C2Input& in) {
  chart.block().input(0) = in.x;
  chart.block().input(1) = {in.F12};
  chart.block().input(2) = {in.M23};
}

struct C3Input {
  std::vector<double> x, qd, qdt, qdtt, epsil;
};

void setInputs(ChartBlock& chart, const C3Input& in) {
  chart.block().input(0) = in.x;
  chart.block().input(1) = in.qd;
  chart.block().input(2) = in.qdt;
  chart.block().input(3) = in.qdtt;
  chart.block().input(4) = in.epsil;
}

class C2Test : public ChartTest {};
class C3Test : public ChartTest {};

const Physical kModel{};
const Physical kHeavy{9.81, 1.0, 0.4, 12.0, 3.5, 0.2, 0.3, 2.0};
const Physical kLight{1.62, 0.2, 0.05, 0.3, 0.01, 1e-5, 0.0, 0.0};

// At rest with no drive, the slide carries the whole weight and nothing accelerates.
TEST_F(C2Test, ZeroStateRestsOnTheGuide) {
  for (const Physical& p : {kModel, kHeavy, kLight}) {
    SCOPED_TRACE(p.m2);
    ChartBlock chart(2, p);
    chart.start();
    setInputs(chart, {{0, 0, 0, 0}, 0, 0});
    chart.block().output(1) = {7, 7, 7, 7};
    auto watch = watchStep(chart, {32});
    EXPECT_EQ(watch.status, "");
    for (double v : chart.block().output(1)) EXPECT_EQ(v, 0.0);
    const auto& B = watch.local(32, "B");
    EXPECT_EQ(B, (std::vector<double>{0, -p.m2 * p.g, 0, -p.m3 * p.g, 0}));
    const auto& Xpos = watch.local(32, "Xpos");
    EXPECT_TRUE(nearlyEqual(Xpos[3], -p.m3 * p.g, 1e-12));
    EXPECT_TRUE(nearlyEqual(watch.local(32, "Npos")[0], (p.m2 + p.m3) * p.g, 1e-12));
    EXPECT_EQ(watch.decisions, std::vector<int>{1});
  }
}

// Whatever the other inputs and parameters, the first two derivatives are the velocities.
TEST_F(C2Test, FirstTwoDerivativesAreTheVelocities) {
  struct Case {
    const char* what;
    Physical p;
    C2Input in;
  };
  Physical singular = kModel;
  singular.m2 = singular.m3 = singular.I3S3 = 0;
  const Case cases[] = {
      {"swinging", kModel, {{0.1, 0.7, 0.3, -2.5}, 1.5, -0.2}},
      {"heavy, fast", kHeavy, {{-3, 12.5, -40, 300}, -1e3, 25}},
      {"singular systems", singular, {{1, 2, 3, 4}, 5, 6}},
      {"NaN position", kModel, {{kNaN, 0.5, -0.75, 0.125}, 0, 0}},
      {"infinite drive", kModel, {{0, 0, 1e-3, -1e-3}, kInf, -kInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartBlock chart(2, c.p);
    chart.start();
    setInputs(chart, c.in);
    EXPECT_EQ(chart.step(), "");
    const auto& xt = chart.block().output(1);
    EXPECT_EQ(bitsOf(xt[0]), bitsOf(c.in.x[2]));
    EXPECT_EQ(bitsOf(xt[1]), bitsOf(c.in.x[3]));
  }
}

// A resting slide has no friction term: both systems are the same up to the sign of a zero
// and their solutions agree.
TEST_F(C2Test, RestingSlideGivesAgreeingSolutions) {
  for (double fi23 : {0.0, 0.3, -1.2, 3.0}) {
    SCOPED_TRACE(fi23);
    ChartBlock chart(2, kModel);
    chart.start();
    setInputs(chart, {{0.4, fi23, 0.0, 1.5}, 2.0, -0.1});
    auto watch = watchStep(chart, {32});
    EXPECT_EQ(watch.local(32, "Xpos"), watch.local(32, "Xneg"));
  }
}

// The friction case follows the normal force: -0 counts as non-negative, NaN does not. The
// normal force is set through the debugger just before the decision.
TEST_F(C2Test, NormalForceSignChoosesTheSolution) {
  struct Case {
    double Npos;
    int decision;
    int firstLine;
  };
  for (const Case& c : {Case{-0.0, 1, 35}, Case{kNaN, 0, 38}, Case{-1e-300, 0, 38},
                        Case{kInf, 1, 35}}) {
    SCOPED_TRACE(c.Npos);
    ChartBlock chart(2, kModel);
    chart.start();
    setInputs(chart, {{0, 0.5, 0.8, -1}, 3, 0.5});
    auto chosen = watchStep(chart, {32}, [&](int line) {
      if (line == 34) {
        EXPECT_TRUE(charts_test::writeLocal("Npos", c.Npos));
      }
    });
    EXPECT_EQ(chosen.decisions, std::vector<int>{c.decision});
    std::vector<int> branch(chosen.lines.end() - 3, chosen.lines.end());
    EXPECT_EQ(branch, (std::vector<int>{c.firstLine, c.firstLine + 1, -39}));
    const auto& solution = chosen.local(32, c.decision ? "Xpos" : "Xneg");
    EXPECT_EQ(chart.block().output(1)[2], solution[0]);
    EXPECT_EQ(chart.block().output(1)[3], solution[1]);
    EXPECT_NE(chosen.local(32, "Xpos"), chosen.local(32, "Xneg"));
  }
}

// Locals changed through the debugger just before the system is built: the slide velocity and
// the angle locals reach both the matrix and the right-hand side, while xt(1) still comes from
// the input copy x.
TEST_F(C2Test, ChangedLocalsReachMatrixAndRightHandSide) {
  const Physical p = kModel;
  ChartBlock chart(2, p);
  chart.start();
  setInputs(chart, {{0, 0.5, 0, 0.7}, 1.25, 0});
  auto watch = watchStep(chart, {27}, [&](int line) {
    if (line == 13) {
      EXPECT_TRUE(charts_test::writeLocal("x12t", 2.0));
      EXPECT_TRUE(charts_test::writeLocal("fi23", 0.0));
    }
  });
  EXPECT_EQ(watch.status, "");
  const auto& A = watch.local(27, "A_Npos");
  EXPECT_EQ(A[20], p.mii);       // mii * sign(2)
  EXPECT_EQ(A[7], p.m3 * p.lS);  // (m3 lS) cos(0)
  EXPECT_EQ(A[8], 0.0);          // (m3 lS) sin(0)
  EXPECT_EQ(A[14], -p.lS);       // (-lS) cos(0)
  const auto& B = watch.local(27, "B");
  EXPECT_EQ(B[0], ((-p.b) * 2.0) + 1.25);
  EXPECT_EQ(B[2], 0.0);
  EXPECT_EQ(bitsOf(chart.block().output(1)[0]), bitsOf(0.0));
}

// The angle changed through the debugger after the matrix is built and before the right-hand
// side is: the matrix keeps the cosine and sine of the angle it was built with, the right-hand
// side takes those of the new angle (neither reuses the other's).
TEST_F(C2Test, AngleChangedBetweenMatrixAndRightHandSideReachesOnlyTheRightHandSide) {
  const Physical p = kModel;
  ChartBlock chart(2, p);
  chart.start();
  setInputs(chart, {{0, 0.5, 0, 0.7}, 1.25, 0});
  auto watch = watchStep(chart, {27}, [&](int line) {
    if (line == 22) {
      EXPECT_TRUE(charts_test::writeLocal("fi23", 0.0));
    }
  });
  EXPECT_EQ(watch.status, "");
  const double angle = chart.block().input(0)[1];  // 0.5
  const auto& A = watch.local(27, "A_Npos");
  EXPECT_EQ(bitsOf(A[7]), bitsOf((p.m3 * p.lS) * std::cos(angle)));
  EXPECT_EQ(bitsOf(A[8]), bitsOf((p.m3 * p.lS) * std::sin(angle)));
  EXPECT_EQ(bitsOf(A[19]), bitsOf((-p.lS) * std::sin(angle)));
  const auto& B = watch.local(27, "B");
  EXPECT_EQ(bitsOf(B[2]), bitsOf(((p.m3 * p.lS) * 0.0) * std::pow(0.7, 2.0)));
  EXPECT_EQ(bitsOf(B[3]),
            bitsOf(((((-p.m3) * p.lS) * 1.0) * std::pow(0.7, 2.0)) - (p.m3 * p.g)));
}

// With no mass and no inertia both systems are singular: two warnings in each step, and the
// step still writes its outputs.
TEST_F(C2Test, MasslessMechanismWarnsTwicePerStep) {
  Physical p = kModel;
  p.m2 = p.m3 = p.I3S3 = 0;
  ChartBlock chart(2, p);
  chart.start();
  setInputs(chart, {{0.1, 0.2, 0.3, 0.4}, 1, 1});
  for (int step = 0; step < 2; ++step) {
    refhost::clearWarnings();
    EXPECT_EQ(chart.step(), "");
    ASSERT_EQ(refhost::warnings().size(), 2u);
    for (const auto& warning : refhost::warnings())
      EXPECT_EQ(warning.identifier, "Coder:MATLAB:singularMatrix");
    EXPECT_EQ(chart.block().output(1)[0], 0.3);
  }
}

// The outputs' exact bits for one state, the same in every build type (values re-derived
// independently: 0.17861125163753588, -12.376941936542293).
TEST_F(C2Test, OutputBitsArePinned) {
  ChartBlock chart(2, kModel);
  chart.start();
  setInputs(chart, {{0.1, 0.2, 0.3, 0.4}, 1.5, -0.25});
  EXPECT_EQ(chart.step(), "");
  const auto& xt = chart.block().output(1);
  EXPECT_EQ(bitsOf(xt[2]), 0x3fc6dcbbc63d8c44u) << std::hexfloat << xt[2];
  EXPECT_EQ(bitsOf(xt[3]), 0xc028c0fe8893e14fu) << std::hexfloat << xt[3];
}

// All inputs zero: no force, no moment, no error, the first friction case.
TEST_F(C3Test, ZeroInputsNeedNoDrive) {
  for (const Physical& p : {kModel, kHeavy, kLight}) {
    SCOPED_TRACE(p.m2);
    ChartBlock chart(3, p);
    chart.start();
    chart.block().output(1) = {7};
    chart.block().output(2) = {7};
    chart.block().output(3) = {7, 7};
    auto watch = watchStep(chart, {55});
    EXPECT_EQ(watch.status, "");
    EXPECT_EQ(chart.block().output(1)[0], 0.0);
    EXPECT_EQ(chart.block().output(2)[0], 0.0);
    EXPECT_EQ(chart.block().output(3), (std::vector<double>{0, 0}));
    EXPECT_EQ(watch.local(55, "B"), (std::vector<double>{0, -p.m2 * p.g, 0, -p.m3 * p.g, 0}));
    EXPECT_TRUE(nearlyEqual(watch.local(55, "Xpos")[3], -p.m3 * p.g, 1e-12));
    EXPECT_TRUE(nearlyEqual(watch.local(55, "Npos")[0], (p.m2 + p.m3) * p.g, 1e-12));
    EXPECT_EQ(watch.decisions, std::vector<int>{1});
  }
}

// The position error is qd - x(1..2), exactly, whatever else comes in.
TEST_F(C3Test, PositionErrorIsExact) {
  const C3Input cases[] = {
      {{0.1, 0.2, 0.3, 0.4}, {1.0 / 3, -2.0 / 7}, {0, 0}, {0, 0}, {0, 0}},
      {{1e16, -1e-16, 5, 6}, {1, 1}, {kInf, 1}, {2, kNaN}, {3, 4}},
      {{-0.0, 0.0, 0, 0}, {0.0, -0.0}, {1, 1}, {1, 1}, {kInf, 1}},
      {{kNaN, 2, 3, 4}, {5, kInf}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const C3Input& in : cases) {
    ChartBlock chart(3, kModel);
    chart.start();
    setInputs(chart, in);
    EXPECT_EQ(chart.step(), "");
    const auto& epsilt = chart.block().output(3);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(bitsOf(epsilt[k]), bitsOf(in.qd[k] - in.x[k])) << k;
  }
}

// l3 enters no equation.
TEST_F(C3Test, PendulumLengthChangesNothing) {
  const C3Input in{{0.2, -0.4, 0.6, 1.1}, {0.5, 0.1}, {0.2, -0.3}, {1, 2}, {0.05, -0.02}};
  std::vector<std::vector<double>> results;
  for (double l3 : {0.5, 0.0, 123.0, kNaN}) {
    Physical p = kModel;
    p.l3 = l3;
    ChartBlock chart(3, p);
    chart.start();
    setInputs(chart, in);
    EXPECT_EQ(chart.step(), "");
    results.push_back({chart.block().output(1)[0], chart.block().output(2)[0],
                       chart.block().output(3)[0], chart.block().output(3)[1]});
  }
  for (const auto& r : results)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bitsOf(r[k]), bitsOf(results[0][k]));
}

// A resting slide: both systems agree, both are solved in every step.
TEST_F(C3Test, RestingSlideGivesAgreeingSolutionsAndBothSolvesRun) {
  ChartBlock chart(3, kModel);
  chart.start();
  setInputs(chart, {{0.3, 0.9, 0.0, -0.7}, {0.5, 1.0}, {0.2, 0.1}, {1, -1}, {0.01, 0.02}});
  auto watch = watchStep(chart, {55});
  EXPECT_EQ(watch.local(55, "Xpos"), watch.local(55, "Xneg"));
  for (int line : {50, 51}) EXPECT_NE(std::find(watch.lines.begin(), watch.lines.end(), line), watch.lines.end());
}

// The gains keep their zero terms: an infinite integrated error of the angle reaches the
// slide's demanded acceleration as 0 * Inf = NaN.
TEST_F(C3Test, GainProductsKeepTheirZeroTerms) {
  ChartBlock chart(3, kModel);
  chart.start();
  setInputs(chart, {{0, 0, 0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, kInf}});
  auto watch = watchStep(chart, {17});
  const auto& qtt = watch.local(17, "qtt");
  EXPECT_TRUE(std::isnan(qtt[0]));
  EXPECT_EQ(qtt[1], kInf);
  EXPECT_EQ(watch.local(17, "Kv"), (std::vector<double>{100, 0, 0, 100}));
}

TEST_F(C3Test, NormalForceSignChoosesTheSolution) {
  struct Case {
    double Npos;
    int decision;
    int firstLine;
  };
  for (const Case& c : {Case{-0.0, 1, 56}, Case{kNaN, 0, 59}, Case{-2.5, 0, 59}}) {
    SCOPED_TRACE(c.Npos);
    ChartBlock chart(3, kModel);
    chart.start();
    setInputs(chart, {{0, 0.5, 0.8, -1}, {1, 1}, {0, 0}, {0.5, 0.5}, {0, 0}});
    auto watch = watchStep(chart, {55}, [&](int line) {
      if (line == 55) {
        EXPECT_TRUE(charts_test::writeLocal("Npos", c.Npos));
      }
    });
    EXPECT_EQ(watch.decisions, std::vector<int>{c.decision});
    std::vector<int> branch(watch.lines.end() - 3, watch.lines.end());
    EXPECT_EQ(branch, (std::vector<int>{c.firstLine, c.firstLine + 1, -60}));
    const auto& solution = watch.local(55, c.decision ? "Xpos" : "Xneg");
    EXPECT_EQ(chart.block().output(1)[0], solution[0]);
    EXPECT_EQ(chart.block().output(2)[0], solution[1]);
  }
}

// The system's matrix takes the slide velocity and the angle from qt and q, its right-hand side
// from the locals x12t and fi23: a change to those locals just before the system is built
// reaches the right-hand side only.
TEST_F(C3Test, ChangedLocalsReachOnlyTheRightHandSide) {
  const Physical p = kModel;
  ChartBlock chart(3, p);
  chart.start();
  setInputs(chart, {{0, 0.5, 0.8, 0}, {0, 0.5}, {0.8, 0}, {0, 0}, {0, 0}});
  auto watch = watchStep(chart, {50}, [&](int line) {
    if (line == 36) {
      EXPECT_TRUE(charts_test::writeLocal("x12t", 0.0));
      EXPECT_TRUE(charts_test::writeLocal("fi23", 0.0));
    }
  });
  EXPECT_EQ(watch.status, "");
  const auto& A = watch.local(50, "A_Npos");
  const std::vector<double>& q = watch.local(50, "q");
  EXPECT_EQ(q, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(A[20], p.mii);                        // mii * sign(qt(1)) = mii * sign(0.8)
  EXPECT_EQ(A[14], (-p.lS) * std::cos(q[1]));     // (-lS) cos(q(2))
  EXPECT_EQ(A[19], (-p.lS) * std::sin(q[1]));     // (-lS) sin(q(2))
  const double x12tt = watch.local(50, "x12tt")[0];
  const double fi23tt = watch.local(50, "fi23tt")[0];
  const auto& B = watch.local(50, "B");
  EXPECT_EQ(bitsOf(B[0]), bitsOf(((-p.b) * 0.0) - (p.m2 * x12tt)));
  EXPECT_EQ(bitsOf(B[2]), bitsOf((0.0 - (p.m3 * x12tt)) - ((p.m3 * p.lS) * fi23tt)));
}

// F12 = 83.03878877105826, M23 = 0.7572011894031865.
TEST_F(C3Test, OutputBitsArePinned) {
  ChartBlock chart(3, kModel);
  chart.start();
  setInputs(chart, {{0.1, 0.2, 0.3, 0.4}, {0.5, -0.5}, {0.25, 0.125}, {1, -2}, {0.01, 0.03}});
  EXPECT_EQ(chart.step(), "");
  EXPECT_EQ(bitsOf(chart.block().output(1)[0]), 0x4054c27b83e5c96du) << std::hexfloat << chart.block().output(1)[0];
  EXPECT_EQ(bitsOf(chart.block().output(2)[0]), 0x3fe83afdfd1f53deu) << std::hexfloat << chart.block().output(2)[0];
}

// The closed loop: the force and moment the controller demands, fed to the mechanism with the
// same state and constants, give back the controller's demanded accelerations.
TEST_F(C3Test, ControllerDemandsWhatTheMechanismDelivers) {
  struct Case {
    Physical p;
    C3Input in;
  };
  const Case cases[] = {
      {kModel, {{0.1, 0.2, 0.3, 0.4}, {0.5, -0.5}, {0.25, 0.125}, {1, -2}, {0.01, 0.03}}},
      {kModel, {{-1, 2.5, -0.6, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {kHeavy, {{0.5, -1, 0.0, 0.2}, {1, -1}, {0.5, 0.5}, {-3, 4}, {0.2, -0.1}}},
      {kLight, {{0, 3.0, 2, -5}, {0.1, 2.9}, {1.9, -4.5}, {0.3, 0.7}, {0, 0}}},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    const Case& c = cases[n];
    ChartBlock controller(3, c.p, 1.0);
    controller.start();
    setInputs(controller, c.in);
    auto demand = watchStep(controller, {17});
    const auto& qtt = demand.local(17, "qtt");

    ChartBlock mechanism(2, c.p, 2.0);
    mechanism.start();
    setInputs(mechanism, {c.in.x, controller.block().output(1)[0], controller.block().output(2)[0]});
    auto motion = watchStep(mechanism, {});
    ASSERT_EQ(motion.decisions, demand.decisions);
    const auto& xt = mechanism.block().output(1);
    EXPECT_TRUE(nearlyEqual(xt[2], qtt[0])) << xt[2] << " vs " << qtt[0];
    EXPECT_TRUE(nearlyEqual(xt[3], qtt[1])) << xt[3] << " vs " << qtt[1];
  }
}

}  // namespace
