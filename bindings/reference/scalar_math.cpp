// Chart scalar mathematics: the C library's own sin, cos and pow, the absolute value and the
// sign. The reference host and the GNU Octave binding both define the seam's scalar services
// with this file, so that both answer the same bits.
#include <cmath>
#include <math.h>

#include "host/matrix.h"

namespace host {
namespace {

// Called through volatile pointers, so the compiler cannot replace a call with its own
// folding (pow(v, 2.0) into v * v): the answers are the library's, bit for bit.
double (*volatile librarySin)(double) = ::sin;
double (*volatile libraryCos)(double) = ::cos;
double (*volatile libraryPow)(double, double) = ::pow;

}  // namespace

double muDoubleScalarAbs(double value) { return std::fabs(value); }
double muDoubleScalarSin(double value) { return librarySin(value); }
double muDoubleScalarCos(double value) { return libraryCos(value); }
double muDoubleScalarPower(double base, double exponent) { return libraryPow(base, exponent); }

double muDoubleScalarSign(double value) {
  if (value > 0.0) return 1.0;
  if (value < 0.0) return -1.0;
  if (value == 0.0) return 0.0;
  return value;  // NaN
}

}  // namespace host
