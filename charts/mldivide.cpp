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
#include "charts/mldivide.h"

#include <cstring>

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

inline void checkIndex(const DebugIds& ids, int position, int high) {
  if (host::debug_observing) [[unlikely]]
    passIndexChecks(ids, position, high);
}

// Checked element access; `position` is 1-based.
template <class T, int High>
inline T readAt(const DebugIds& ids, const T* array, int position) {
  checkIndex(ids, position, High);
  return array[position - 1];
}
template <class T, int High>
inline void writeAt(const DebugIds& ids, T* array, int position, T value) {
  checkIndex(ids, position, High);
  array[position - 1] = value;
}
inline double readM(const DebugIds& ids, const double* m, int p) {
  return readAt<double, kMatrixElements>(ids, m, p);
}
inline void writeM(const DebugIds& ids, double* m, int p, double v) {
  writeAt<double, kMatrixElements>(ids, m, p, v);
}
inline double readV(const DebugIds& ids, const double* v, int p) {
  return readAt<double, kOrder>(ids, v, p);
}
inline void writeV(const DebugIds& ids, double* v, int p, double value) {
  writeAt<double, kOrder>(ids, v, p, value);
}
inline std::int32_t readPivot(const DebugIds& ids, const std::int32_t* pivots, int p) {
  return readAt<std::int32_t, kOrder>(ids, pivots, p);
}
inline void writePivot(const DebugIds& ids, std::int32_t* pivots, int p, std::int32_t value) {
  writeAt<std::int32_t, kOrder>(ids, pivots, p, value);
}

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
int eml_ixamax(const DebugIds& ids, int count, const double* LU, int start) {
  int best = 0;
  eml_int_forloop_overflow_check(count >= 2 && count > kLargestInt32 - 1);
  if (count > 1) {
    double largest = eml_xcabs1(readM(ids, LU, start));
    for (int k = 2; k <= count; ++k) {
      double magnitude = eml_xcabs1(readM(ids, LU, start + k - 1));
      if (largest < magnitude) {
        best = k - 1;
        largest = magnitude;
      }
    }
  }
  return best;
}

// Exchanges rows `row` and `other` over all five columns.
void eml_xswap(const DebugIds& ids, double* LU, int row, int other) {
  for (int c = 1; c <= kOrder; ++c) {
    int upper = row + kOrder * (c - 1);
    int lower = other + kOrder * (c - 1);
    double kept = readM(ids, LU, upper);
    writeM(ids, LU, upper, readM(ids, LU, lower));
    writeM(ids, LU, lower, kept);
  }
}

}  // namespace

// Rank-1 update of an m-by-n block at bs: A(e) += A(x) * (alpha * A(y)), column by column.
void eml_xgeru(const DebugIds& ids, int m, int n, double alpha, int xs, int ys, double* A, int bs) {
  if (alpha == 0.0) return;
  int c = bs - 1;
  int q = ys;
  eml_int_forloop_overflow_check(loopOverflows(1, n));
  for (int k = 1; k <= n; ++k) {
    double y = readM(ids, A, q);
    if (y != 0.0) {
      double t = y * alpha;
      int s = xs;
      eml_int_forloop_overflow_check(loopOverflows(c + 1, c + m));
      for (int e = c + 1; e <= c + m; ++e) {
        double element = readM(ids, A, e);
        double factor = readM(ids, A, s);
        writeM(ids, A, e, element + factor * t);
        ++s;
      }
    }
    q += kOrder;
    c += kOrder;
  }
}

void eml_xgetrf(const DebugIds& ids, double LU[kMatrixElements], std::int32_t pivots[kOrder],
                std::int32_t* zeroPivotColumn) {
  for (int k = 1; k <= kOrder; ++k) writePivot(ids, pivots, k, k);
  std::int32_t zeroColumn = 0;
  for (int j = 1; j < kOrder; ++j) {
    int r = kOrder - j;
    int d = (j - 1) * (kOrder + 1) + 1;
    // pivot search over rows j..5 of column j
    int p = eml_ixamax(ids, r + 1, LU, d);
    if (readM(ids, LU, d + p) == 0.0) {
      zeroColumn = j;
    } else {
      if (p != 0) {
        writePivot(ids, pivots, j, j + p);
        eml_xswap(ids, LU, j, j + p);
      }
      // multipliers (eml_div)
      eml_int_forloop_overflow_check(loopOverflows(d + 1, d + r));
      for (int i = d + 1; i <= d + r; ++i) {
        double element = readM(ids, LU, i);
        double pivot = readM(ids, LU, d);
        writeM(ids, LU, i, element / pivot);
      }
    }
    // trailing block, also after a zero pivot
    eml_xgeru(ids, r, kOrder - j, -1.0, d + 1, d + kOrder, LU, d + kOrder + 1);
  }
  if (zeroColumn == 0 && readM(ids, LU, kMatrixElements) == 0.0) zeroColumn = kOrder;
  *zeroPivotColumn = zeroColumn;
}

void warn_singular() {
  host::mxArray* identifier = host::mxCreateString("Coder:MATLAB:singularMatrix");
  host::mxArray* message =
      callMatlabTyped("message", 1, {TypedArgument{.tag = kTagArray, .array = identifier}});
  callMatlabTyped("warning", 0, {TypedArgument{.tag = kTagArray, .array = message}});
}

namespace {

// Forward substitution with the unit lower triangle; a zero X(j) skips its column.
void forwardSubstitute(const DebugIds& ids, const double* L, double* X) {
  for (int j = 1; j <= kOrder; ++j) {
    if (readV(ids, X, j) != 0.0) {
      eml_int_forloop_overflow_check(false);
      for (int i = j + 1; i <= kOrder; ++i) {
        double xi = readV(ids, X, i);
        double xj = readV(ids, X, j);
        double l = readM(ids, L, i + kOrder * (j - 1));
        writeV(ids, X, i, xi - xj * l);
      }
    }
  }
}

// Back substitution with the upper triangle; a zero X(j) skips its column and its division.
void backSubstitute(const DebugIds& ids, const double* U, double* X) {
  for (int j = kOrder; j >= 1; --j) {
    if (readV(ids, X, j) != 0.0) {
      double xj = readV(ids, X, j);
      double diagonal = readM(ids, U, j + kOrder * (j - 1));
      writeV(ids, X, j, xj / diagonal);
      eml_int_forloop_overflow_check(loopOverflows(1, j - 1));
      for (int i = 1; i <= j - 1; ++i) {
        double xi = readV(ids, X, i);
        double xjNew = readV(ids, X, j);
        double u = readM(ids, U, i + kOrder * (j - 1));
        writeV(ids, X, i, xi - xjNew * u);
      }
    }
  }
}

}  // namespace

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
  // the row exchanges, in elimination order
  for (int k = 1; k <= kOrder; ++k) {
    std::int32_t p = readPivot(ids, pivots, k);
    if (p != k) {
      double kept = readV(ids, work, k);
      writeV(ids, work, k, readV(ids, work, p));
      writeV(ids, work, p, kept);
    }
  }
  double factor[kMatrixElements];
  std::memcpy(factor, LU, sizeof factor);
  forwardSubstitute(ids, factor, work);
  std::memcpy(factor, LU, sizeof factor);
  backSubstitute(ids, factor, work);
  std::memcpy(X, work, sizeof work);
}

}  // namespace quarvelin
