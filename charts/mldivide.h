// The dense 5-by-5 left division both charts use: LU factorization with partial pivoting, the
// two triangular substitutions, the singular-matrix warning and the run-time index checks.
#pragma once

#include <cstdint>

#include "charts/chart_framework.h"

namespace quarvelin {

inline constexpr int kOrder = 5;
inline constexpr int kMatrixElements = kOrder * kOrder;

// X := A \ B for a column-major 5-by-5 A. A and B are only read; X is written in full.
// `ids` name the chart instance for the debugger's index checks. A singular A gives the
// singular-matrix warning and the step goes on with what the arithmetic yields.
void mldivide(const DebugIds& ids, const double A[kMatrixElements], const double B[kOrder],
              double X[kOrder]);

// The two solves of a chart step, Xpos := A_Npos \ B and Xneg := A_Nneg \ B, for a step that
// nothing observes: the same arithmetic as two mldivide calls, bit for bit, with the same
// singular-matrix warnings in the same order (the first system's, then the second's), but
// without the index checks (the debugger sees none while it does not observe) and with the two
// systems advanced in lockstep, so that the division latency of one hides behind the other.
// A and B are only read; Xpos and Xneg are written in full (either may be B itself).
void mldivideLockstep(const double A_Npos[kMatrixElements], const double A_Nneg[kMatrixElements],
                      const double B[kOrder], double Xpos[kOrder], double Xneg[kOrder]);

// LU factorization in place (unit lower triangle below the diagonal, upper triangle on and
// above it), the row exchanges in `pivots` (1-based) and the column of the last zero pivot in
// `zeroPivotColumn` (0: none met).
void eml_xgetrf(const DebugIds& ids, double LU[kMatrixElements], std::int32_t pivots[kOrder],
                std::int32_t* zeroPivotColumn);

// Rank-1 update of the m-by-n block at `bs`: each element gains A(x) * (alpha * A(y)) with x
// running down from `xs` and y along the row from `ys` (stride 5); all positions 1-based.
void eml_xgeru(const DebugIds& ids, int m, int n, double alpha, int xs, int ys,
               double A[kMatrixElements], int bs);

// The singular-matrix warning through MATLAB's "message" and "warning".
void warn_singular();

}  // namespace quarvelin
