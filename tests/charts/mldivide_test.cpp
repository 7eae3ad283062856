// The dense 5-by-5 solve: factorization, pivot rules, singular cases, the warning and the
// index checks it reports to the debugger.
#include "charts/mldivide.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simhost/reference_block.h"
#include "tests/support/host_test.h"

namespace {

using quarvelin::DebugIds;
using Matrix = std::array<double, 25>;  // column-major
using Vector = std::array<double, 5>;

constexpr double kJunk = -12345.678;
constexpr DebugIds kIds{7, 8, 9};

Matrix fromRows(const std::array<std::array<double, 5>, 5>& rows) {
  Matrix m{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) m[i + 5 * j] = rows[i][j];
  return m;
}

struct Factor {
  Matrix lu;
  std::array<std::int32_t, 5> pivots;
  std::int32_t zeroPivotColumn;
};

Factor factorize(const Matrix& a) {
  Factor f{a, {-7, -7, -7, -7, -7}, -7};
  quarvelin::eml_xgetrf(kIds, f.lu.data(), f.pivots.data(), &f.zeroPivotColumn);
  return f;
}

struct Solve {
  Vector x;
  std::vector<refhost::Warning> warnings;
};

// mldivide as one MEX call (its warning calls MATLAB), with the solution pre-filled with junk.
Solve solve(const Matrix& a, const Vector& b) {
  Solve s;
  s.x.fill(kJunk);
  refhost::clearWarnings();
  auto outcome = refhost::runMexCall([&] { quarvelin::mldivide(kIds, a.data(), b.data(), s.x.data()); });
  EXPECT_FALSE(outcome.failed) << outcome.error;
  refhost::test::expectNothingReclaimed(outcome);
  s.warnings = refhost::warnings();
  return s;
}

// P*A - L*U, largest magnitude, from the factor and its row exchanges.
double reconstructionError(const Matrix& a, const Factor& f) {
  Matrix pa = a;
  for (int k = 0; k < 5; ++k) {
    int p = f.pivots[k] - 1;
    for (int c = 0; c < 5; ++c) std::swap(pa[k + 5 * c], pa[p + 5 * c]);
  }
  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      double sum = 0;
      for (int k = 0; k <= std::min(i, j); ++k) {
        double l = k == i ? 1.0 : f.lu[i + 5 * k];
        sum += l * f.lu[k + 5 * j];
      }
      worst = std::max(worst, std::abs(pa[i + 5 * j] - sum));
    }
  }
  return worst;
}

double residual(const Matrix& a, const Vector& x, const Vector& b) {
  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    double sum = 0;
    for (int j = 0; j < 5; ++j) sum += a[i + 5 * j] * x[j];
    worst = std::max(worst, std::abs(sum - b[i]));
  }
  return worst;
}

class MldivideTest : public HostTest {};

// Nonsingular systems, with and without row exchanges at every step: the factor reproduces the
// permuted matrix and the solution satisfies the system.
TEST_F(MldivideTest, FactorReconstructsAndSolutionSatisfiesTheSystem) {
  const std::vector<Matrix> cases = {
      fromRows({{{4, 1, 0, 0, 1}, {1, 5, 1, 0, 0}, {0, 1, 6, 1, 0}, {0, 0, 1, 7, 1}, {1, 0, 0, 1, 8}}}),
      // exchanges at steps 1, 2 and 3; the stored multipliers travel with their rows
      fromRows({{{1, 2, 3, 4, 5}, {9, 1, 2, 1, 1}, {2, 8, 1, 3, 0}, {3, 4, 1, 9, 2}, {1, 1, 7, 2, 6}}}),
      fromRows({{{0.5, -3, 2, 1e3, 0}, {-7, 0.25, 1, 2, 3}, {2, 9, -1, 0, 4}, {1, 1, 1, 1, 1},
                 {-3, 2, 8, -6, 0.1}}}),
      // the c2 system for a swinging pendulum
      fromRows({{{2, 0, -1, 0, 0.1}, {0, 0, 0, -1, -1}, {0.5, 0.1225, 1, 0, 0},
                 {0, 0.02397, 0, 1, 0}, {0, 0.0104, -0.245, -0.0479, 0}}}),
  };
  const Vector b = {1, -2, 3.5, 0.25, -8};
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    Factor f = factorize(cases[n]);
    EXPECT_EQ(f.zeroPivotColumn, 0);
    for (std::int32_t p : f.pivots) EXPECT_TRUE(p >= 1 && p <= 5);
    EXPECT_LT(reconstructionError(cases[n], f), 1e-12);
    Solve s = solve(cases[n], b);
    EXPECT_TRUE(s.warnings.empty());
    for (double v : s.x) EXPECT_NE(v, kJunk);
    EXPECT_LT(residual(cases[n], s.x, b), 1e-9);
  }
  // the second case needs an exchange at each of the first three steps
  Factor f = factorize(cases[1]);
  EXPECT_NE(f.pivots[0], 1);
  EXPECT_NE(f.pivots[1], 2);
}

// A matrix whose LU factors are dyadic needs no exchange and is solved exactly, bit for bit.
TEST_F(MldivideTest, DyadicSystemIsSolvedExactlyWithoutExchanges) {
  // L unit lower with |l| < 1, U upper with diagonal 16: A = L*U exactly
  const Matrix l = fromRows({{{1, 0, 0, 0, 0}, {0.5, 1, 0, 0, 0}, {-0.25, 0.5, 1, 0, 0},
                              {0.125, -0.5, 0.25, 1, 0}, {0.5, 0.25, -0.5, 0.5, 1}}});
  const Matrix u = fromRows({{{16, 2, -4, 1, 3}, {0, 16, 1, -2, 4}, {0, 0, 16, 3, -1},
                              {0, 0, 0, 16, 2}, {0, 0, 0, 0, 16}}});
  Matrix a{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 5; ++k) a[i + 5 * j] += l[i + 5 * k] * u[k + 5 * j];
  const Vector expected = {1, -2, 3, -4, 5};
  Vector b{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) b[i] += a[i + 5 * j] * expected[j];

  Factor f = factorize(a);
  EXPECT_EQ(f.pivots, (std::array<std::int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(f.zeroPivotColumn, 0);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      double want = i > j ? l[i + 5 * j] : u[i + 5 * j];
      EXPECT_EQ(f.lu[i + 5 * j], want) << "element (" << i + 1 << ", " << j + 1 << ")";
    }
  }
  Solve s = solve(a, b);
  EXPECT_EQ(s.x, expected);
  EXPECT_TRUE(s.warnings.empty());
}

// The pivot of column 1 by its candidates: ties keep the upper row, NaN never wins and is
// never displaced, and a NaN pivot is not a zero pivot.
TEST_F(MldivideTest, PivotSearchTiesAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::array<double, 5> column;
    std::int32_t pivot;
  };
  const Case cases[] = {
      {"diagonal ties with an element below", {2, 1, -2, 2, 0}, 1},
      {"uppermost of equal candidates below", {1, 3, 0, -3, 3}, 2},
      {"NaN below is passed over", {1, nan, 5, 0, 0}, 3},
      {"NaN on the diagonal is kept", {nan, 5, 1, 0, 0}, 1},
      {"negative zero loses to any value", {-0.0, 0, 1e-300, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix a = fromRows({{{0, 1, 1, 1, 1}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0},
                          {0, 0, 0, 0, 1}}});
    for (int i = 0; i < 5; ++i) a[i] = c.column[i];
    Factor f = factorize(a);
    EXPECT_EQ(f.pivots[0], c.pivot);
  }

  // a NaN pivot spreads NaN but is not reported as singular
  Matrix a = fromRows({{{nan, 1, 1, 1, 1}, {5, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 1, 0},
                        {0, 0, 0, 0, 1}}});
  Factor f = factorize(a);
  EXPECT_EQ(f.zeroPivotColumn, 0);
  Solve s = solve(a, {1, 2, 3, 4, 5});
  EXPECT_TRUE(s.warnings.empty());
  for (double v : s.x) EXPECT_TRUE(std::isnan(v));
}

// Zero pivots: the column recorded, the last one met winning, (5, 5) only when none was met
// before; the warning through "message" and "warning", and the solve going on.
TEST_F(MldivideTest, ZeroPivotsAndTheSingularWarning) {
  struct Case {
    const char* what;
    Matrix a;
    std::int32_t zeroPivotColumn;
  };
  const Matrix identity = fromRows({{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                                     {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}});
  auto withZeroColumns = [&](std::initializer_list<int> columns) {
    Matrix a = identity;
    for (int c : columns)
      for (int i = 0; i < 5; ++i) a[i + 5 * (c - 1)] = 0;
    return a;
  };
  const Case cases[] = {
      {"first column zero", withZeroColumns({1}), 1},
      {"columns 1 and 3 zero: the later one stays", withZeroColumns({1, 3}), 3},
      {"only (5, 5) zero", withZeroColumns({5}), 5},
      {"column 2 and (5, 5) zero: the final test changes nothing", withZeroColumns({2, 5}), 2},
      {"nonsingular", identity, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Factor f = factorize(c.a);
    EXPECT_EQ(f.zeroPivotColumn, c.zeroPivotColumn);
    Solve s = solve(c.a, {1, 2, 3, 4, 5});
    ASSERT_EQ(s.warnings.size(), c.zeroPivotColumn > 0 ? 1u : 0u);
    if (!s.warnings.empty()) {
      EXPECT_EQ(s.warnings[0].identifier, "Coder:MATLAB:singularMatrix");
      EXPECT_FALSE(s.warnings[0].text.empty());
    }
  }

  // the solve still answers: a divided zero pivot gives infinity, the rest is untouched
  Solve s = solve(withZeroColumns({1}), {1, 2, 3, 4, 5});
  EXPECT_EQ(s.x[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.x[1], 2.0);
  EXPECT_EQ(s.x[4], 5.0);
}

// A zero right-hand side skips every column: exactly +0 even for a singular matrix, whose
// warning is still given.
TEST_F(MldivideTest, ZeroRightHandSideGivesExactZeros) {
  Matrix a = fromRows({{{0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}, {0, 9, 1, 2, 3}, {0, 4, 5, 6, 7},
                        {0, 8, 9, 1, 2}}});
  Solve s = solve(a, {0, 0, 0, 0, 0});
  EXPECT_EQ(s.warnings.size(), 1u);
  for (double v : s.x) {
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
  }
}

// The inputs are only read, also when the solution is written over the right-hand side.
TEST_F(MldivideTest, InputsStayAsTheyWere) {
  const Matrix a = fromRows({{{1, 2, 3, 4, 5}, {9, 1, 2, 1, 1}, {2, 8, 1, 3, 0}, {3, 4, 1, 9, 2},
                              {1, 1, 7, 2, 6}}});
  Matrix copy = a;
  Vector b = {1, 2, 3, 4, 5};
  Solve separate = solve(a, b);
  EXPECT_EQ(copy, a);
  auto outcome = refhost::runMexCall([&] { quarvelin::mldivide(kIds, copy.data(), b.data(), b.data()); });
  EXPECT_FALSE(outcome.failed);
  refhost::test::expectNothingReclaimed(outcome);
  EXPECT_EQ(b, separate.x);
}

// The index checks: each element access of the factor, the solution and the pivots passes
// debug_integer_check and then debug_array_bounds_check, in the order the algorithm touches
// the elements; the whole-array copies pass none.
TEST_F(MldivideTest, EveryElementAccessPassesBothIndexChecksInAlgorithmOrder) {
  const Matrix a = fromRows({{{4, 1, 0.5, 0.25, 1}, {1, 5, 1, 0.5, 0.5}, {0.5, 1, 6, 1, 0.25},
                              {0.25, 0.5, 1, 7, 1}, {1, 0.5, 0.25, 1, 8}}});
  const Vector b = {1, 2, 3, 4, 5};
  refhost::startDebugRecording();
  Solve s = solve(a, b);
  refhost::stopDebugRecording();
  const auto& calls = refhost::debugRecording();

  struct Access {
    int position;
    int high;
  };
  std::vector<Access> accesses;
  ASSERT_EQ(calls.size() % 2, 0u);
  for (std::size_t k = 0; k < calls.size(); k += 2) {
    const auto& integer = calls[k];
    const auto& bounds = calls[k + 1];
    ASSERT_EQ(integer.op, "integer_check");
    ASSERT_EQ(bounds.op, "array_bounds_check");
    EXPECT_EQ(integer.text, "");
    EXPECT_EQ(bounds.text, "");
    ASSERT_EQ(integer.numbers.size(), 4u);
    ASSERT_EQ(bounds.numbers.size(), 8u);
    EXPECT_EQ(integer.numbers[0], 7);
    EXPECT_EQ(integer.numbers[1], 8);
    EXPECT_EQ(integer.numbers[2], 9);
    EXPECT_EQ(bounds.numbers[0], 7);
    EXPECT_EQ(bounds.numbers[3], integer.numbers[3]);  // the truncated index
    EXPECT_EQ(bounds.numbers[4], 1);                   // low
    EXPECT_EQ(bounds.numbers[6], 1);                   // dimension
    EXPECT_EQ(bounds.numbers[7], 0);
    accesses.push_back({static_cast<int>(bounds.numbers[3]), static_cast<int>(bounds.numbers[5])});
  }

  // a dense matrix without exchanges: 154 accesses in the factorization, 5 pivot reads,
  // 45 in the forward and 60 in the back substitution
  EXPECT_EQ(accesses.size(), 264u);
  // the beginning, written out: the pivots set, the search of column 1, its zero test, the
  // multipliers (read A(i), read A(1), write A(i)), then the first column of the update
  // (read the row element, then read, read, write for each element below it)
  std::vector<Access> expected = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5},
                                  {1, 25}, {2, 25}, {3, 25}, {4, 25}, {5, 25}, {1, 25}};
  for (int i = 2; i <= 5; ++i) expected.insert(expected.end(), {{i, 25}, {1, 25}, {i, 25}});
  expected.push_back({6, 25});
  for (int e = 7; e <= 10; ++e) expected.insert(expected.end(), {{e, 25}, {e - 5, 25}, {e, 25}});
  ASSERT_GE(accesses.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(accesses[k].position, expected[k].position) << "access " << k;
    EXPECT_EQ(accesses[k].high, expected[k].high) << "access " << k;
  }
  // the end: the back substitution's last column, X(1) tested, read, divided and written
  std::vector<Access> tail = {{1, 5}, {1, 5}, {1, 25}, {1, 5}};
  for (std::size_t k = 0; k < tail.size(); ++k) {
    const Access& got = accesses[accesses.size() - tail.size() + k];
    EXPECT_EQ(got.position, tail[k].position);
    EXPECT_EQ(got.high, tail[k].high);
  }
}

// Nothing is checked while nobody observes: no debugger call at all.
TEST_F(MldivideTest, NoDebuggerCallsWhileNobodyObserves) {
  refhost::startDebugRecording();
  refhost::stopDebugRecording();
  refhost::clearDebugRecording();
  ASSERT_FALSE(host::debug_observing);
  Solve s = solve(fromRows({{{2, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 1, 2, 1},
                             {0, 0, 0, 1, 2}}}),
                  {1, 1, 1, 1, 1});
  EXPECT_TRUE(refhost::debugRecording().empty());
  EXPECT_LT(std::abs(s.x[0] - 0.5), 1e-15);
}

}  // namespace
