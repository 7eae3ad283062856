// Chart scalar mathematics and bounded formatting.
#include <math.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "tests/support/host_test.h"

namespace {

using namespace host;

// The library's own answers, called so that the compiler cannot fold them.
double (*volatile librarySin)(double) = ::sin;
double (*volatile libraryCos)(double) = ::cos;
double (*volatile libraryPow)(double, double) = ::pow;

// Compares representations, since == would take 0.0 and -0.0 as equal and a NaN as different from
// itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ScalarMathTest, AnswersAreTheLibrarysBitForBit) {
  // The list holds both zeros, a subnormal and large arguments. Infinity makes sine and cosine
  // NaN, and -2.5 to the power 0.5 is NaN too, so the bitwise comparison is needed.
  for (double v : {0.0, -0.0, 1e-310, 0.1, 0.7853981633974483, 1.0, 3.141592653589793, -2.5, 1e22,
                   1e200, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(sameBits(muDoubleScalarSin(v), librarySin(v))) << v;
    EXPECT_TRUE(sameBits(muDoubleScalarCos(v), libraryCos(v))) << v;
    EXPECT_TRUE(sameBits(muDoubleScalarPower(v, 2.0), libraryPow(v, 2.0))) << v;
    EXPECT_TRUE(sameBits(muDoubleScalarPower(v, 0.5), libraryPow(v, 0.5))) << v;
    EXPECT_EQ(muDoubleScalarAbs(v), std::fabs(v));
  }
}

TEST(ScalarMathTest, SignGivesPositiveZeroForBothZerosAndNaNForNaN) {
  EXPECT_EQ(muDoubleScalarSign(3.5), 1.0);
  EXPECT_EQ(muDoubleScalarSign(-1e-300), -1.0);
  EXPECT_EQ(muDoubleScalarSign(-std::numeric_limits<double>::infinity()), -1.0);
  for (double zero : {0.0, -0.0}) {
    double sign = muDoubleScalarSign(zero);
    EXPECT_EQ(sign, 0.0);
    // -0.0 equals 0.0, so the comparison above cannot see a negative zero; the sign bit can.
    EXPECT_FALSE(std::signbit(sign)) << "sign of " << zero;
  }
  EXPECT_TRUE(std::isnan(muDoubleScalarSign(std::nan(""))));
}

// Declared apart from its definition, where GCC does not accept the attribute, which has the
// compiler check arguments against the format.
int format(char* buffer, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int format(char* buffer, std::size_t size, const char* fmt, ...) {
  std::va_list arguments;
  va_start(arguments, fmt);
  int answer = utVSNprintf(buffer, size, fmt, arguments);
  va_end(arguments);
  return answer;
}

TEST(ScalarMathTest, BoundedFormattingIsAlwaysTerminated) {
  char buffer[8];
  // Filled with a nonzero character, so that a missing terminator would show.
  std::memset(buffer, 'x', sizeof buffer);
  // "abcdef-42" has nine characters: the answer is that full length, while seven and the
  // terminator fit.
  EXPECT_EQ(format(buffer, sizeof buffer, "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(buffer, "abcdef-");
  EXPECT_EQ(format(buffer, sizeof buffer, "%d", 7), 1);
  EXPECT_STREQ(buffer, "7");
  buffer[0] = 'q';
  EXPECT_EQ(format(buffer, 0, "%s", "abc"), 3);  // nothing written
  EXPECT_EQ(buffer[0], 'q');
}

}  // namespace
