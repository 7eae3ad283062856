// The dense 5-by-5 left division: mldivide -> eml_lusolve -> eml_xgetrf with eml_ixamax,
// eml_xswap, eml_div and eml_xgeru, then eml_xtrsm twice.
//
// Arithmetic is IEEE double in exactly the order written here; 1-based positions throughout,
// element (i, j) of a matrix at i + 5(j - 1).
//
// Index checks. Every read and every write of an element of the factor (LU, and the copy each
// substitution works on), of the solution X and of the pivot vector, inside the factorization
// (pivot initialisation, pivot search, zero test, row exchange, multipliers, rank-1 update,
// the final (5, 5) test) and inside the solve (row exchanges of X, forward and back
// substitution), first passes its 1-based position through debug_integer_check and then
// debug_array_bounds_check (high bound 25 for a matrix, 5 for X and the pivots), in the order
// the algorithm touches the elements: within one assignment the reads of its right-hand side
// from left to right, then the write; a test reads its one element. The whole-array copies
// that set the work storage up (LU := A, X := B, the substitutions' fresh copies of LU) are
// not element accesses and pass no check. The checks' answers are the debugger's: they are
// asked for what they do (a stop, a report), and the element is always reached with the
// module's own position.
//
// While the debugger wants no index check (host::debug_checking), the checks do nothing;
// whether it wants them can change only through a call out of the module, and the only one
// inside the solve is the singular-matrix warning. So each phase (the factorization; the
// exchanges and substitutions after the warning) runs as checked or unchecked code chosen when
// it starts.
//
// mldivideLockstep, the form a step uses while nothing observes it, makes no check at all.
#include "charts/mldivide.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "bridge/integer_conversion.h"
#include "bridge/matlab_call.h"
#include "host/debugger.h"
#include "host/matrix.h"

namespace quarvelin {
namespace {

constexpr int kLargestInt32 = 2147483647;

// Both run-time checks on one position, as the debugger sees them.
[[gnu::noinline]] void passIndexChecks(const DebugIds& ids, int position, int high) {
  double truncated = host::debug_integer_check(ids.machine, ids.chart, ids.instance, "",
                                               static_cast<double>(position));
  (void)host::debug_array_bounds_check(ids.machine, ids.chart, ids.instance, "",
                                       toInt32(truncated), 1, high, 1, 0);
}

// Element access of one phase; `position` is 1-based. Checked code asks the debugger first.
template <bool Checked>
struct Access {
  const DebugIds& ids;

  void check(int position, int high) const {
    if constexpr (Checked) passIndexChecks(ids, position, high);
  }
  double readM(const double* m, int p) const {
    check(p, kMatrixElements);
    return m[p - 1];
  }
  void writeM(double* m, int p, double v) const {
    check(p, kMatrixElements);
    m[p - 1] = v;
  }
  double readV(const double* v, int p) const {
    check(p, kOrder);
    return v[p - 1];
  }
  void writeV(double* v, int p, double value) const {
    check(p, kOrder);
    v[p - 1] = value;
  }
  std::int32_t readPivot(const std::int32_t* pivots, int p) const {
    check(p, kOrder);
    return pivots[p - 1];
  }
  void writePivot(std::int32_t* pivots, int p, std::int32_t value) const {
    check(p, kOrder);
    pivots[p - 1] = value;
  }
};

// The MATLAB error of a loop whose end is the largest index.
[[gnu::noinline, gnu::cold]] void raiseLoopOverflow() {
  host::mxArray* identifier = host::mxCreateString("Coder:toolbox:int_forloop_overflow");
  host::mxArray* indexClass = host::mxCreateString("coder.internal.indexInt");
  host::mxArray* message = callMatlabTyped(
      "message", 1, {TypedArgument{.tag = kTagArray, .array = identifier},
                     TypedArgument{.tag = kTagArray, .array = indexClass}});
  callMatlabTyped("error", 0, {TypedArgument{.tag = kTagArray, .array = message}});
}

inline void eml_int_forloop_overflow_check(bool overflows) {
  if (overflows) [[unlikely]]
    raiseLoopOverflow();
}
// The flag for a loop from `first` to `last`: it runs and its end is the largest index.
inline bool loopOverflows(int first, int last) {
  return first <= last && last > kLargestInt32 - 1;
}

// Magnitude of a real value as the complex-aware eml_xcabs1 forms it.
inline double eml_xcabs1(double value) {
  return host::muDoubleScalarAbs(value) + host::muDoubleScalarAbs(0.0);
}

// Offset (0..count-1) of the first element of largest magnitude among `count` elements from
// position `start`; later candidates win only when strictly larger, so ties keep the upper
// row and a NaN neither wins nor is displaced.
template <bool Checked>
int eml_ixamax(const Access<Checked>& a, int count, const double* LU, int start) {
  int best = 0;
  eml_int_forloop_overflow_check(count >= 2 && count > kLargestInt32 - 1);
  if (count > 1) {
    double largest = eml_xcabs1(a.readM(LU, start));
    for (int k = 2; k <= count; ++k) {
      double magnitude = eml_xcabs1(a.readM(LU, start + k - 1));
      if (largest < magnitude) {
        best = k - 1;
        largest = magnitude;
      }
    }
  }
  return best;
}

// Exchanges rows `row` and `other` over all five columns.
template <bool Checked>
void eml_xswap(const Access<Checked>& a, double* LU, int row, int other) {
  for (int c = 1; c <= kOrder; ++c) {
    int upper = row + kOrder * (c - 1);
    int lower = other + kOrder * (c - 1);
    double kept = a.readM(LU, upper);
    a.writeM(LU, upper, a.readM(LU, lower));
    a.writeM(LU, lower, kept);
  }
}

template <bool Checked>
void rankOneUpdate(const Access<Checked>& a, int m, int n, double alpha, int xs, int ys,
                   double* A, int bs) {
  if (alpha == 0.0) return;
  int c = bs - 1;
  int q = ys;
  eml_int_forloop_overflow_check(loopOverflows(1, n));
  for (int k = 1; k <= n; ++k) {
    double y = a.readM(A, q);
    if (y != 0.0) {
      double t = y * alpha;
      int s = xs;
      eml_int_forloop_overflow_check(loopOverflows(c + 1, c + m));
      for (int e = c + 1; e <= c + m; ++e) {
        double element = a.readM(A, e);
        double factor = a.readM(A, s);
        a.writeM(A, e, element + factor * t);
        ++s;
      }
    }
    q += kOrder;
    c += kOrder;
  }
}

template <bool Checked>
void factorize(const Access<Checked>& a, double* LU, std::int32_t* pivots,
               std::int32_t* zeroPivotColumn) {
  for (int k = 1; k <= kOrder; ++k) a.writePivot(pivots, k, k);
  std::int32_t zeroColumn = 0;
  for (int j = 1; j < kOrder; ++j) {
    int r = kOrder - j;
    int d = (j - 1) * (kOrder + 1) + 1;
    // pivot search over rows j..5 of column j
    int p = eml_ixamax(a, r + 1, LU, d);
    if (a.readM(LU, d + p) == 0.0) {
      zeroColumn = j;
    } else {
      if (p != 0) {
        a.writePivot(pivots, j, j + p);
        eml_xswap(a, LU, j, j + p);
      }
      // multipliers (eml_div)
      eml_int_forloop_overflow_check(loopOverflows(d + 1, d + r));
      for (int i = d + 1; i <= d + r; ++i) {
        double element = a.readM(LU, i);
        double pivot = a.readM(LU, d);
        a.writeM(LU, i, element / pivot);
      }
    }
    // trailing block, also after a zero pivot
    rankOneUpdate(a, r, kOrder - j, -1.0, d + 1, d + kOrder, LU, d + kOrder + 1);
  }
  if (zeroColumn == 0 && a.readM(LU, kMatrixElements) == 0.0) zeroColumn = kOrder;
  *zeroPivotColumn = zeroColumn;
}

// The row exchanges of the factorization applied to X, in elimination order.
template <bool Checked>
void exchangeRows(const Access<Checked>& a, const std::int32_t* pivots, double* X) {
  for (int k = 1; k <= kOrder; ++k) {
    std::int32_t p = a.readPivot(pivots, k);
    if (p != k) {
      double kept = a.readV(X, k);
      a.writeV(X, k, a.readV(X, p));
      a.writeV(X, p, kept);
    }
  }
}

// Forward substitution with the unit lower triangle; a zero X(j) skips its column.
template <bool Checked>
void forwardSubstitute(const Access<Checked>& a, const double* L, double* X) {
  for (int j = 1; j <= kOrder; ++j) {
    if (a.readV(X, j) != 0.0) {
      eml_int_forloop_overflow_check(false);
      for (int i = j + 1; i <= kOrder; ++i) {
        double xi = a.readV(X, i);
        double xj = a.readV(X, j);
        double l = a.readM(L, i + kOrder * (j - 1));
        a.writeV(X, i, xi - xj * l);
      }
    }
  }
}

// Back substitution with the upper triangle; a zero X(j) skips its column and its division.
template <bool Checked>
void backSubstitute(const Access<Checked>& a, const double* U, double* X) {
  for (int j = kOrder; j >= 1; --j) {
    if (a.readV(X, j) != 0.0) {
      double xj = a.readV(X, j);
      double diagonal = a.readM(U, j + kOrder * (j - 1));
      a.writeV(X, j, xj / diagonal);
      eml_int_forloop_overflow_check(loopOverflows(1, j - 1));
      for (int i = 1; i <= j - 1; ++i) {
        double xi = a.readV(X, i);
        double xjNow = a.readV(X, j);
        double u = a.readM(U, i + kOrder * (j - 1));
        a.writeV(X, i, xi - xjNow * u);
      }
    }
  }
}

// The solve after the factorization, on a fresh copy of the factor for each substitution.
template <bool Checked>
void substitute(const Access<Checked>& a, const double* LU, const std::int32_t* pivots, double* X) {
  exchangeRows(a, pivots, X);
  double factor[kMatrixElements];
  std::memcpy(factor, LU, sizeof factor);
  forwardSubstitute(a, factor, X);
  std::memcpy(factor, LU, sizeof factor);
  backSubstitute(a, factor, X);
}

}  // namespace

void eml_xgeru(const DebugIds& ids, int m, int n, double alpha, int xs, int ys,
               double A[kMatrixElements], int bs) {
  if (host::debug_checking) {
    rankOneUpdate(Access<true>{ids}, m, n, alpha, xs, ys, A, bs);
  } else {
    rankOneUpdate(Access<false>{ids}, m, n, alpha, xs, ys, A, bs);
  }
}

void eml_xgetrf(const DebugIds& ids, double LU[kMatrixElements], std::int32_t pivots[kOrder],
                std::int32_t* zeroPivotColumn) {
  if (host::debug_checking) {
    factorize(Access<true>{ids}, LU, pivots, zeroPivotColumn);
  } else {
    factorize(Access<false>{ids}, LU, pivots, zeroPivotColumn);
  }
}

void warn_singular() {
  host::mxArray* identifier = host::mxCreateString("Coder:MATLAB:singularMatrix");
  host::mxArray* message =
      callMatlabTyped("message", 1, {TypedArgument{.tag = kTagArray, .array = identifier}});
  callMatlabTyped("warning", 0, {TypedArgument{.tag = kTagArray, .array = message}});
}

void mldivide(const DebugIds& ids, const double A[kMatrixElements], const double B[kOrder],
              double X[kOrder]) {
  double LU[kMatrixElements];
  std::memcpy(LU, A, sizeof LU);
  std::int32_t pivots[kOrder];
  std::int32_t zeroPivotColumn;
  eml_xgetrf(ids, LU, pivots, &zeroPivotColumn);
  if (zeroPivotColumn > 0) warn_singular();
  double work[kOrder];
  std::memcpy(work, B, sizeof work);
  // the debugger's wish for checks may have changed in the warning's MATLAB calls
  if (host::debug_checking) {
    substitute(Access<true>{ids}, LU, pivots, work);
  } else {
    substitute(Access<false>{ids}, LU, pivots, work);
  }
  std::memcpy(X, work, sizeof work);
}

namespace {

constexpr int kLockstep = 2;  // systems solved together

// The factorization of eml_xgetrf on each of the systems at once, 0-based (element (i, j) at
// i + 5 j): per column, the pivot search of every system, then each one's exchange and
// multipliers, then each one's rank-1 update. Per system the operations and their order are
// those of eml_xgetrf, eml_ixamax, eml_xswap and eml_xgeru; the magnitude |a| + |0| is |a|
// exactly, and no loop here can overflow. Answers the zero-pivot columns (1-based, 0: none).
void factorizeInLockstep(double LU[kLockstep][kMatrixElements],
                         std::int32_t pivots[kLockstep][kOrder],
                         std::int32_t zeroPivotColumn[kLockstep]) {
  for (int s = 0; s < kLockstep; ++s) {
    for (int k = 0; k < kOrder; ++k) pivots[s][k] = k;
    zeroPivotColumn[s] = 0;
  }
  #pragma GCC unroll 5
  for (int j = 0; j < kOrder - 1; ++j) {
    const int d = j * (kOrder + 1);
    int p[kLockstep];
    for (int s = 0; s < kLockstep; ++s) {
      const double* column = LU[s] + d;
      double largest = std::fabs(column[0]);
      p[s] = 0;
      for (int k = 1; k < kOrder - j; ++k) {
        const double magnitude = std::fabs(column[k]);
        if (largest < magnitude) {
          p[s] = k;
          largest = magnitude;
        }
      }
    }
    for (int s = 0; s < kLockstep; ++s) {
      double* a = LU[s];
      if (a[d + p[s]] == 0.0) {
        zeroPivotColumn[s] = j + 1;
        continue;
      }
      if (p[s] != 0) {
        pivots[s][j] = j + p[s];
        for (int c = 0; c < kOrder; ++c) std::swap(a[j + kOrder * c], a[j + p[s] + kOrder * c]);
      }
      for (int i = d + 1; i < d + kOrder - j; ++i) a[i] = a[i] / a[d];
    }
    for (int s = 0; s < kLockstep; ++s) {
      double* a = LU[s];
      for (int c = j + 1; c < kOrder; ++c) {
        const double y = a[j + kOrder * c];
        if (y == 0.0) continue;
        const double t = y * -1.0;
        for (int i = j + 1; i < kOrder; ++i)
          a[i + kOrder * c] = a[i + kOrder * c] + a[i + kOrder * j] * t;
      }
    }
  }
  for (int s = 0; s < kLockstep; ++s)
    if (zeroPivotColumn[s] == 0 && LU[s][kMatrixElements - 1] == 0.0) zeroPivotColumn[s] = kOrder;
}

}  // namespace

void mldivideLockstep(const double A_Npos[kMatrixElements], const double A_Nneg[kMatrixElements],
                      const double B[kOrder], double Xpos[kOrder], double Xneg[kOrder]) {
  double LU[kLockstep][kMatrixElements];
  std::memcpy(LU[0], A_Npos, sizeof LU[0]);
  std::memcpy(LU[1], A_Nneg, sizeof LU[1]);
  std::int32_t pivots[kLockstep][kOrder];
  std::int32_t zeroPivotColumn[kLockstep];
  factorizeInLockstep(LU, pivots, zeroPivotColumn);
  // the warnings in the order the two mldivide calls give them
  for (int s = 0; s < kLockstep; ++s)
    if (zeroPivotColumn[s] > 0) warn_singular();

  double X[kLockstep][kOrder];
  for (int s = 0; s < kLockstep; ++s) {
    std::memcpy(X[s], B, sizeof X[s]);
    for (int k = 0; k < kOrder; ++k)
      if (pivots[s][k] != k) std::swap(X[s][k], X[s][pivots[s][k]]);
  }
  // forward substitution with the unit lower triangle; a zero X(j) skips its column
  #pragma GCC unroll 5
  for (int j = 0; j < kOrder; ++j) {
    for (int s = 0; s < kLockstep; ++s) {
      if (X[s][j] == 0.0) continue;
      for (int i = j + 1; i < kOrder; ++i) X[s][i] = X[s][i] - X[s][j] * LU[s][i + kOrder * j];
    }
  }
  // back substitution with the upper triangle; a zero X(j) skips its column and its division
  #pragma GCC unroll 5
  for (int j = kOrder - 1; j >= 0; --j) {
    for (int s = 0; s < kLockstep; ++s) {
      if (X[s][j] == 0.0) continue;
      X[s][j] = X[s][j] / LU[s][j + kOrder * j];
      for (int i = 0; i < j; ++i) X[s][i] = X[s][i] - X[s][j] * LU[s][i + kOrder * j];
    }
  }
  std::memcpy(Xpos, X[0], sizeof X[0]);
  std::memcpy(Xneg, X[1], sizeof X[1]);
}

}  // namespace quarvelin
