// Text conversion: 16-bit codes inside, UTF-8 out, cut on whole characters.
#include <cstring>

#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::textOf;

using TextTest = ArrayTest;

TEST_F(TextTest, GetStringCutsOnWholeCharacters) {
  // "aé€😀": 1, 2, 3 and 4 bytes in UTF-8; the last is a surrogate pair in the array
  mxArray* text = mxCreateString("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  ASSERT_EQ(mxGetN(text), 5u);
  struct Case {
    mwSize length;
    const char* expected;
    int answer;
  };
  const Case cases[] = {
      {1, "", 1},
      {2, "a", 1},
      {3, "a", 1},                              // é needs two bytes
      {4, "a\xC3\xA9", 1},
      {6, "a\xC3\xA9", 1},                      // € needs three
      {7, "a\xC3\xA9\xE2\x82\xAC", 1},
      {10, "a\xC3\xA9\xE2\x82\xAC", 1},         // the pair is one four-byte character
      {11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
      {40, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(mxGetString(text, buffer, c.length), c.answer) << c.length;
    EXPECT_STREQ(buffer, c.expected) << c.length;
  }
  EXPECT_EQ(textOf(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  mxDestroyArray(text);
}

TEST_F(TextTest, NonTextAnswersOneAndAnEmptyBufferOrNull) {
  mxArray* number = mxCreateDoubleScalar(65);
  char buffer[8] = "junk";
  EXPECT_EQ(mxGetString(number, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(mxArrayToString(number), nullptr);
  mxDestroyArray(number);
}

TEST_F(TextTest, CodesAreSixteenBitAndReadInColumnOrder) {
  mxArray* text = mxCreateString("\xE2\x82\xAC");
  EXPECT_EQ(static_cast<const char16_t*>(mxGetData(text))[0], u'\u20AC');
  mxDestroyArray(text);

  const mwSize dims[2] = {2, 2};
  mxArray* block = mxCreateCharArray(2, dims);
  auto* codes = static_cast<char16_t*>(mxGetData(block));
  codes[0] = u'a';  // (1,1)
  codes[1] = u'b';  // (2,1)
  codes[2] = u'c';  // (1,2)
  codes[3] = u'd';  // (2,2)
  EXPECT_EQ(textOf(block), "abcd");
  codes[1] = 0xD800;  // a lone surrogate comes out as U+FFFD
  EXPECT_EQ(textOf(block), "a\xEF\xBF\xBD" "cd");
  mxDestroyArray(block);
}

TEST_F(TextTest, FromNCharsTakesExactlyTheBytesAndKeepsInvalidBytesAsCodes) {
  mxArray* text = mxCreateStringFromNChars("hello world", 5);
  EXPECT_EQ(textOf(text), "hello");
  mxDestroyArray(text);
  // a cut three-byte sequence: each byte stands for its own code
  mxArray* cut = mxCreateStringFromNChars("\xE2\x82\xAC", 2);
  ASSERT_EQ(mxGetN(cut), 2u);
  EXPECT_EQ(static_cast<const char16_t*>(mxGetData(cut))[0], 0xE2);
  EXPECT_EQ(static_cast<const char16_t*>(mxGetData(cut))[1], 0x82);
  mxDestroyArray(cut);
  mxArray* empty = mxCreateString("");
  EXPECT_EQ(mxGetM(empty), 1u);
  EXPECT_EQ(mxGetN(empty), 0u);
  EXPECT_EQ(textOf(empty), "");
  mxDestroyArray(empty);
}

}  // namespace
