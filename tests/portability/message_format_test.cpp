// Messages format alike on every build: the same texts, byte for byte, from the 64-bit Linux
// builds and the 32-bit Windows build (whose old C run-time would write three exponent digits
// for %g and leave a cut text unterminated).
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "bridge/element_type.h"
#include "bridge/error_trap.h"
#include "bridge/import.h"
#include "tests/support/host_test.h"

namespace {

using namespace quarvelin;

// Module-wide message state cleared before and after; the array and memory counts are
// checked by ArrayTest.
class MessageFormatTest : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    resetErrorTrap();
    refhost::clearWarnings();
  }
  void TearDown() override {
    resetErrorTrap();
    refhost::clearWarnings();
    ArrayTest::TearDown();
  }
};

int format(char* buffer, std::size_t size, const char* pattern, ...) {
  std::va_list arguments;
  va_start(arguments, pattern);
  int answer = host::utVSNprintf(buffer, size, pattern, arguments);
  va_end(arguments);
  return answer;
}

// The message a non-strict scalar import of `value` into `type` raises ("" when none).
std::string importMessage(int type, double value) {
  std::uint64_t destination = 0;
  host::mxArray* array = host::mxCreateDoubleScalar(value);
  int status = runProtected([&] {
    importNamed("p", array, &destination, ImportMatch::kConverting, type, Complexity::kReal,
                kLayoutColumnMajor, std::span<const std::uint32_t>());
  });
  return status == 0 ? std::string() : std::string(messageText());
}

TEST_F(MessageFormatTest, BoundedFormattingTerminatesACutTextAndAnswersTheFullLength) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(format(buffer, sizeof buffer, "%g|%s", 1e-5, "abcdefgh"), 14);
  EXPECT_STREQ(buffer, "1e-05|a");
}

TEST_F(MessageFormatTest, GValuesInRaisedMessagesHaveTwoExponentDigits) {
  struct Case {
    int type;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {kTypeInt32, 1e20,
       "Parameter value out of bounds. p(0) = 1e+20 not between -2.14748e+09 and 2.14748e+09"},
      {kTypeUint8, -2.5e-7, "Parameter value out of bounds. p(0) = -2.5e-07 not between 0 and 255"},
      {kTypeInt8, 128, "Parameter value out of bounds. p(0) = 128 not between -128 and 127"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(importMessage(c.type, c.value), c.expected) << c.value;
  }
}

TEST_F(MessageFormatTest, GValuesInWarningsHaveTwoExponentDigits) {
  EXPECT_EQ(importMessage(kTypeInt16, 1.5e-5), "");
  ASSERT_EQ(refhost::warnings().size(), 1u);
  EXPECT_EQ(refhost::warnings()[0].text,
            "Stateflow Runtime Warning: Loss of information casting from parameter value "
            "p(0) = 1.5e-05 into 0");
}

TEST_F(MessageFormatTest, AMessageLongerThanTheBufferIsCutAndTerminated) {
  const std::string prefix(255, 'p');
  setErrorPrefix(prefix.c_str());
  const std::string text(5000, 't');
  int status = runProtected([&] { raiseError("%s %g", text.c_str(), 1e-100); });
  EXPECT_EQ(status, 1);
  const std::string message = messageText();
  EXPECT_EQ(message.size(), kMessageBufferSize - 1);
  EXPECT_EQ(message, prefix + text.substr(0, kMessageBufferSize - 1 - prefix.size()));
}

}  // namespace
