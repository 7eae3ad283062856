// Chart scalar mathematics (the C library's own sin, cos and pow) and bounded formatting.
#include <cmath>
#include <cstdio>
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

int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  if (buffer == nullptr || size == 0) return std::vsnprintf(nullptr, 0, format, arguments);
  int written = std::vsnprintf(buffer, size, format, arguments);
  if (written < 0) {
    buffer[0] = '\0';
  } else if (static_cast<std::size_t>(written) >= size) {
    buffer[size - 1] = '\0';
  }
  return written;
}

}  // namespace host
