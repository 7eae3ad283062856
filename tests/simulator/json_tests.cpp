// The tool's JSON forms: the reader, number and text writing, MATLAB values both ways.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simulator/json.h"
#include "simulator/mx_json.h"

namespace {

using simulator::json::Value;

// Equality on doubles calls 0.0 and -0.0 equal and a NaN unequal to itself; comparing the 64
// stored bits tells the zeros apart.
std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// Takes a number through its text and back. The checks are non-fatal, so a failed parse is
// recorded and the caller still gets 0 to compare with.
double roundTrip(double v) {
  std::string text = simulator::json::formatNumber(v);
  auto parsed = simulator::json::parse(text);
  EXPECT_TRUE(parsed) << text;
  // NaN and the infinities are written as quoted words, so they parse as JSON strings; numberOf
  // takes those as well as number tokens, which reading the value's number field would not show.
  auto back = parsed ? simulator::json::numberOf(*parsed) : std::nullopt;
  EXPECT_TRUE(back) << text;
  return back ? *back : 0;
}

TEST(JsonNumbers, WrittenFormsAreTheShortestAndParseBackToTheSameBits) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values lose their fraction, but negative zero is written "-0.0" so that it differs from
  // "0". The table also holds the smallest subnormal and the largest finite double, and the three
  // values for which JSON has no number form.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0.0"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-4.5, "-4.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {4050858978.0, "4050858978"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {std::numeric_limits<double>::infinity(), "\"Inf\""},
      {-std::numeric_limits<double>::infinity(), "\"-Inf\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simulator::json::formatNumber(c.value), c.text);
    double back = roundTrip(c.value);
    // The word "NaN" carries no payload or sign bits, so a NaN is only asked to come back as some
    // NaN; the other values must match bit for bit.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(back));
    else EXPECT_EQ(bitsOf(back), bitsOf(c.value)) << c.text;
  }
}

TEST(JsonNumbers, RandomBitPatternsRoundTripExactly) {
  // A fixed seed gives the same patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(20240611);
  for (int k = 0; k < 20000; ++k) {
    double v = std::bit_cast<double>(random());
    // One exponent value in 2048 means NaN or infinity, so about 10 of the 20000 patterns are
    // skipped here; their bits cannot all survive being written as words.
    if (!std::isfinite(v)) continue;
    // A fatal check, so a broken formatter stops at its first bad value and does not report
    // thousands.
    ASSERT_EQ(bitsOf(roundTrip(v)), bitsOf(v)) << simulator::json::formatNumber(v);
  }
}

TEST(JsonNumbers, SinglesAreWrittenInTheirOwnShortestForm) {
  std::string out;
  // The float overload must work on the float itself: widened to double first, 0.1f would need the
  // digits 0.10000000149011612 to be exact.
  simulator::json::appendNumber(out, 0.1f);
  EXPECT_EQ(out, "0.1");
  // appendNumber adds to the string it is given, so the earlier text has to be cleared.
  out.clear();
  simulator::json::appendNumber(out, -0.0f);
  EXPECT_EQ(out, "-0.0");
}

TEST(JsonNumbers, TokensAreReadInJsonGrammarPlusTheThreeWords) {
  EXPECT_EQ(*simulator::json::parseNumberToken("2.0"), 2.0);
  EXPECT_EQ(*simulator::json::parseNumberToken("1e3"), 1000.0);
  // The sign bit is asked for because -0.0 == 0.0 would hold for either zero.
  EXPECT_TRUE(std::signbit(*simulator::json::parseNumberToken("-0")));
  EXPECT_TRUE(std::isnan(*simulator::json::parseNumberToken("NaN")));
  EXPECT_EQ(*simulator::json::parseNumberToken("-Inf"), -std::numeric_limits<double>::infinity());
  // A token too large for a double is accepted as infinity and one too small as zero; neither
  // counts as malformed.
  EXPECT_EQ(*simulator::json::parseNumberToken("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*simulator::json::parseNumberToken("-1e-400"), 0.0);
  // Many of these would pass strtod, such as "+1", ".5", "0x10" and " 1", so the grammar has to be
  // checked apart from the conversion. The words are case-sensitive: "NaN" is read, "nan" is not.
  for (const char* bad : {"", "+1", "01", ".5", "1.", "1e", "0x10", "nan", "inf", " 1", "1 ", "--1"})
    EXPECT_FALSE(simulator::json::parseNumberToken(bad)) << bad;
}

TEST(JsonReader, ReadsNestedValuesKeepingMemberOrder) {
  auto v = simulator::json::parse(R"( {"b":[1,{"c":null}],"a":true,"s":"x","n":-2.5e-1} )");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[1].first, "a");
  const Value* b = v->find("b");
  // Fatal, because the next line indexes into the items.
  ASSERT_TRUE(b && b->isArray() && b->items.size() == 2);
  EXPECT_TRUE(b->items[1].find("c")->isNull());
  EXPECT_TRUE(v->find("a")->boolean);
  EXPECT_EQ(v->find("n")->number, -0.25);
  // A number keeps its source spelling beside the converted double: here -0.25 and "-2.5e-1".
  EXPECT_EQ(v->find("n")->text, "-2.5e-1");
  EXPECT_EQ(v->find("zz"), nullptr);
}

TEST(JsonReader, NamesWhatIsWrongWithMalformedText) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Columns count from 1 and point at the character that cannot be accepted, or one past the end
  // when text is missing: "abc with no closing quote is 4 characters, so column 5. A duplicate key
  // is reported at its opening quote. In "01" the 0 is already a whole value, so the 1 is left
  // over. A bare NaN is refused here although parseNumberToken takes it.
  const Case cases[] = {
      {"", "at column 1: unexpected end of text"},
      {"{\"a\":1,}", "at column 8: expected a key in double quotes"},
      {"{\"a\" 1}", "at column 6: expected ':'"},
      {"[1 2]", "at column 4: expected ',' or ']'"},
      {"{\"a\":1,\"a\":2}", "at column 8: duplicate key \"a\""},
      {"\"abc", "at column 5: unterminated string"},
      {"\"a\\q\"", "at column 4: bad escape in a string"},
      {"\"a\tb\"", "at column 3: control character in a string"},
      {"01", "at column 2: unexpected text after the value"},
      {"[1] x", "at column 5: unexpected text after the value"},
      {"NaN", "at column 1: expected a value"},
      {"\"\\u12g4\"", "at column 4: bad \\u escape"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(simulator::json::parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
  }
  // The 300 brackets are closed again below, so the depth alone can be the reason for the refusal.
  std::string deep(300, '[');
  std::string error;
  EXPECT_FALSE(simulator::json::parse(deep + std::string(300, ']'), &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos);
}

TEST(JsonStrings, EscapesAreWrittenAndReadBack) {
  const std::string text = "q\"b\\s/\n\r\t\b\f\x01\x1f \xc3\xa9 \xf0\x9f\x98\x80";
  std::string out;
  simulator::json::appendString(out, text);
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f \xc3\xa9 \xf0\x9f\x98\x80\"");
  auto back = simulator::json::parse(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, text);

  // escaped surrogate pairs are one character; a lone surrogate survives as an escape
  auto pair = simulator::json::parse("\"\\ud83d\\ude00\\u00e9\"");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->text, "\xf0\x9f\x98\x80\xc3\xa9");
  // Half a surrogate pair is no character, yet the reader accepts it and the writer gives back the
  // same escape, not the replacement character.
  auto lone = simulator::json::parse("\"a\\ud800b\"");
  ASSERT_TRUE(lone);
  std::string again;
  simulator::json::appendString(again, lone->text);
  EXPECT_EQ(again, "\"a\\ud800b\"");
}

// Whether `text` is well-formed UTF-8 throughout.
bool isUtf8(const std::string& text) {
  // Each pass starts at a lead byte and steps over its whole sequence.
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. For
    // example 0xC3 >> 5 is 6, so 2 bytes. A continuation byte at this place gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // 0xC0 and 0xC1 could only begin an overlong form of an ASCII character. The size test comes
    // before the loop below, which would otherwise read past the end of a cut sequence.
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(JsonStrings, BytesThatAreNotUtf8AreWrittenAsTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::string written;
  };
  // One replacement is written per bad byte, not per bad sequence: the three bytes e0 80 80 give
  // three. A valid character after a broken lead byte is kept, as the "(" is. The literal "a\x80"
  // "b" is split because \x80b would be read as a single hex escape.
  const std::vector<Case> cases = {
      {"\xff", "\"\\ufffd\""},                               // never a UTF-8 byte
      {"a\x80" "b", "\"a\\ufffdb\""},                           // a continuation on its own
      {"\xc3", "\"\\ufffd\""},                               // a sequence cut at the end
      {"\xc3(", "\"\\ufffd(\""},                             // ... or by a plain character
      {"\xc0\x80", "\"\\ufffd\\ufffd\""},                   // an overlong zero
      {"\xe0\x80\x80", "\"\\ufffd\\ufffd\\ufffd\""},         // an overlong three-byte form
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
      {"\xc3\xa9\xff\xe2\x82\xac", "\"\xc3\xa9\\ufffd\xe2\x82\xac\""},  // kept around it
  };
  for (const Case& c : cases) {
    std::string out;
    simulator::json::appendString(out, c.text);
    EXPECT_EQ(out, c.written);
    EXPECT_TRUE(isUtf8(out)) << out;
    EXPECT_TRUE(simulator::json::parse(out)) << out;
  }
  // every single byte and every pair of bytes gives valid UTF-8 JSON
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 7) {
      // The braces make a string of exactly two bytes, zero bytes included. With b stepping by 7,
      // each first byte meets 37 second bytes from 0 to 252.
      std::string text{static_cast<char>(a), static_cast<char>(b)}, out;
      simulator::json::appendString(out, text);
      ASSERT_TRUE(isUtf8(out)) << a << " " << b;
      ASSERT_TRUE(simulator::json::parse(out)) << a << " " << b;
    }
}

TEST(JsonReader, FindsADuplicateAmongManyKeysWhereverItIs) {
  // past a few keys the duplicate check is hashed: it must find a repeat at either end
  for (int repeated : {0, 7, 8, 49999}) {
    // Every key is followed by a comma, so the repeated one can be added as the last member after
    // 50000 distinct ones.
    std::string text = "{";
    for (int k = 0; k < 50000; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    text += "\"k" + std::to_string(repeated) + "\":0}";
    std::string error;
    EXPECT_FALSE(simulator::json::parse(text, &error)) << repeated;
    // Only part of the message is compared, since the column depends on the length of the text.
    EXPECT_NE(error.find("duplicate key \"k" + std::to_string(repeated) + "\""), std::string::npos)
        << error;
  }
  // The opposite case: as many keys with no repeat must all be kept, so different keys may not be
  // mistaken for duplicates.
  std::string distinct = "{";
  for (int k = 0; k < 50000; ++k) distinct += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":1";
  auto parsed = simulator::json::parse(distinct + "}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->members.size(), 50000u);
}

// Every test of MATLAB values ends with nothing alive that it made.
class MxJson : public ::testing::Test {
 protected:
  // The host's counts are compared with their values at the start, not with zero, so arrays that
  // were alive before the test do not matter.
  void SetUp() override {
    arraysBefore_ = refhost::liveArrays();
    allocationsBefore_ = refhost::liveAllocations();
  }
  void TearDown() override {
    EXPECT_EQ(refhost::liveArrays(), arraysBefore_);
    EXPECT_EQ(refhost::liveAllocations(), allocationsBefore_);
  }
  // The JSON of `array`, rebuilt and written again; destroys both arrays.
  static std::string rebuiltJson(host::mxArray* array) {
    // Takes over `array`, so callers may pass a fresh one directly. The first text is the
    // reference for the second.
    std::string first = simulator::arrayToJson(array);
    auto parsed = simulator::json::parse(first);
    EXPECT_TRUE(parsed) << first;
    std::string error;
    // A failed parse leaves this null and the function goes on, so that `array` is still destroyed
    // below and the leak checks do not add a second failure.
    host::mxArray* rebuilt = parsed ? simulator::arrayFromJson(*parsed, error) : nullptr;
    EXPECT_TRUE(rebuilt) << error;
    std::string second = simulator::arrayToJson(rebuilt);
    host::mxDestroyArray(array);
    if (rebuilt) host::mxDestroyArray(rebuilt);
    // Since both texts must agree, a caller that checks the returned one has checked the rebuilt
    // array's form too.
    EXPECT_EQ(second, first);
    return first;
  }

 private:
  int arraysBefore_ = 0;
  int allocationsBefore_ = 0;
};

TEST_F(MxJson, DoublesInColumnMajorOrderWithTheirSpecialValues) {
  host::mxArray* a = host::mxCreateDoubleMatrix(2, 3, host::mxREAL);
  const double values[] = {1, -0.0, 0.1, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -1e-300};
  // The values are laid down column by column: 1 and -0.0 are the first column, 0.1 and NaN the
  // second, infinity and -1e-300 the third. The JSON list keeps that order.
  std::memcpy(host::mxGetPr(a), values, sizeof values);
  EXPECT_EQ(rebuiltJson(a),
            "{\"class\":\"double\",\"size\":[2,3],\"data\":[1,-0.0,0.1,\"NaN\",\"Inf\",-1e-300]}");
  EXPECT_EQ(rebuiltJson(host::mxCreateDoubleMatrix(0, 0, host::mxREAL)),
            "{\"class\":\"double\",\"size\":[0,0],\"data\":[]}");
}

TEST_F(MxJson, ComplexIntegerSingleAndLogicalValues) {
  // Real and imaginary parts are separate arrays here and become separate lists; "imag" is absent
  // from the real arrays' JSON.
  host::mxArray* z = host::mxCreateDoubleMatrix(1, 2, host::mxCOMPLEX);
  host::mxGetPr(z)[0] = 1;
  host::mxGetPr(z)[1] = 2;
  host::mxGetPi(z)[0] = -3;
  host::mxGetPi(z)[1] = 0.5;
  EXPECT_EQ(rebuiltJson(z),
            "{\"class\":\"double\",\"size\":[1,2],\"data\":[1,2],\"imag\":[-3,0.5]}");

  // These are 2^64 - 1 and 2^53 + 1, neither of which a double can hold: the second would turn
  // into 9007199254740992. They show that 64-bit integers keep all their digits both ways.
  host::mxArray* u = host::mxCreateNumericMatrix(1, 2, host::mxUINT64_CLASS, host::mxREAL);
  static_cast<std::uint64_t*>(host::mxGetData(u))[0] = 18446744073709551615ull;
  static_cast<std::uint64_t*>(host::mxGetData(u))[1] = 9007199254740993ull;
  EXPECT_EQ(rebuiltJson(u),
            "{\"class\":\"uint64\",\"size\":[1,2],\"data\":[18446744073709551615,9007199254740993]}");

  host::mxArray* i8 = host::mxCreateNumericMatrix(1, 1, host::mxINT8_CLASS, host::mxREAL);
  *static_cast<std::int8_t*>(host::mxGetData(i8)) = -128;
  EXPECT_EQ(rebuiltJson(i8), "{\"class\":\"int8\",\"size\":[1,1],\"data\":[-128]}");

  host::mxArray* s = host::mxCreateNumericMatrix(1, 1, host::mxSINGLE_CLASS, host::mxREAL);
  *static_cast<float*>(host::mxGetData(s)) = 0.1f;
  EXPECT_EQ(rebuiltJson(s), "{\"class\":\"single\",\"size\":[1,1],\"data\":[0.1]}");

  EXPECT_EQ(rebuiltJson(host::mxCreateLogicalScalar(true)),
            "{\"class\":\"logical\",\"size\":[1,1],\"data\":[1]}");
}

TEST_F(MxJson, CharRowsAndMultiRowCharArrays) {
  // The size counts characters, not bytes: the last one takes two bytes in UTF-8, so 6 bytes make
  // 5 characters.
  EXPECT_EQ(rebuiltJson(host::mxCreateString("a\"b\n\xc3\xa9")),
            "{\"class\":\"char\",\"size\":[1,5],\"text\":\"a\\\"b\\n\xc3\xa9\"}");
  const host::mwSize dims[] = {2, 3};
  host::mxArray* c = host::mxCreateCharArray(2, dims);
  const char* storage = "adbecf";  // rows "abc" and "def", column-major
  auto* chars = static_cast<host::mxChar*>(host::mxGetData(c));
  for (int k = 0; k < 6; ++k) chars[k] = static_cast<host::mxChar>(storage[k]);
  // "text" holds the characters in storage order, while "rows" spells out each row; the single-row
  // array above has no "rows".
  EXPECT_EQ(rebuiltJson(c),
            "{\"class\":\"char\",\"size\":[2,3],\"text\":\"adbecf\",\"rows\":[\"abc\",\"def\"]}");
}

TEST_F(MxJson, NestedStructsAndCellsWithEmptySlots) {
  const char* fields[] = {"a", "b"};
  host::mxArray* s = host::mxCreateStructMatrix(1, 2, 2, fields);
  // Setting a field or cell hands the value to its container, so destroying the outer struct frees
  // everything. Slots left unset, here b of the first element and a of the second, are written as
  // null.
  host::mxSetField(s, 0, "a", host::mxCreateDoubleScalar(1));
  host::mxArray* cell = host::mxCreateCellMatrix(1, 2);
  host::mxSetCell(cell, 0, host::mxCreateString("x"));
  host::mxSetField(s, 1, "b", cell);
  EXPECT_EQ(rebuiltJson(s),
            "{\"class\":\"struct\",\"size\":[1,2],\"fields\":[\"a\",\"b\"],\"elements\":["
            "{\"a\":{\"class\":\"double\",\"size\":[1,1],\"data\":[1]},\"b\":null},"
            "{\"a\":null,\"b\":{\"class\":\"cell\",\"size\":[1,2],\"cells\":["
            "{\"class\":\"char\",\"size\":[1,1],\"text\":\"x\"},null]}}]}");
}

TEST_F(MxJson, RebuildingRefusesValuesThatDoNotFitTheirForm) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Elements are numbered from 1, and a fault inside a cell is reported in the words of the inner
  // value. The size limit holds even when one dimension is 0 and the array would be empty. With
  // the fields "a","a" the repeated name is reported before the element's unknown "b".
  const Case cases[] = {
      {"[1]", "a MATLAB value must be a JSON object"},
      {"{\"size\":[1,1]}", "a MATLAB value needs its \"class\""},
      {"{\"class\":\"double\",\"size\":[1]}",
       "a MATLAB value needs its \"size\" as a list of at least two numbers"},
      {"{\"class\":\"double\",\"size\":[1,2],\"data\":[1]}", "\"data\" must be a list of 2 numbers"},
      {"{\"class\":\"uint8\",\"size\":[1,1],\"data\":[256]}",
       "element 1 of \"data\" is out of its class's range"},
      {"{\"class\":\"int32\",\"size\":[1,1],\"data\":[1.5]}",
       "element 1 of \"data\" is not an integer of its class"},
      {"{\"class\":\"char\",\"size\":[1,2],\"text\":\"abc\"}",
       "the \"text\" of a char value must have as many characters as its size says"},
      {"{\"class\":\"embedded.fi\",\"size\":[1,1]}",
       "a value of class \"embedded.fi\" cannot be rebuilt"},
      {"{\"class\":\"cell\",\"size\":[1,2],\"cells\":[null,{\"class\":\"double\",\"size\":[1,1],"
       "\"data\":[\"x\"]}]}",
       "element 1 of \"data\" is not a number"},
      // the element count is checked before it can wrap around (2^29 * 2^29 * 2^6 = 2^64)
      {"{\"class\":\"double\",\"size\":[536870912,536870912,64],\"data\":[]}",
       "\"size\" is too large (more than 100000000 elements)"},
      {"{\"class\":\"double\",\"size\":[0,1000000000,1000000000],\"data\":[]}",
       "\"size\" is too large (more than 100000000 elements)"},
      // field names as MATLAB allows them, checked before the struct is made
      {"{\"class\":\"struct\",\"size\":[1,1],\"fields\":[\"1bad\"],\"elements\":[{\"1bad\":null}]}",
       "\"1bad\" is not a field name (a letter, then letters, digits or _, at most 63)"},
      {"{\"class\":\"struct\",\"size\":[1,1],\"fields\":[\"a\",\"a\"],\"elements\":[{\"a\":null,\"b\":null}]}",
       "the struct field \"a\" is named twice"},
      {"{\"class\":\"struct\",\"size\":[1,1],\"fields\":[\"\"],\"elements\":[{\"\":null}]}",
       "\"\" is not a field name (a letter, then letters, digits or _, at most 63)"},
      {"{\"class\":\"struct\",\"size\":[1,1],\"fields\":[\"a\"],\"elements\":[{\"b\":null}]}",
       "a struct element has the field \"b\", which the struct lacks"},
  };
  for (const Case& c : cases) {
    auto parsed = simulator::json::parse(c.json);
    // Each text is valid JSON, so the refusal can only come from arrayFromJson.
    ASSERT_TRUE(parsed) << c.json;
    std::string error;
    // A refusal hands back nothing to destroy. The fixture's counts then show whether partly built
    // values were freed, as in the cell whose second element fails.
    EXPECT_EQ(simulator::arrayFromJson(*parsed, error), nullptr) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
}

}  // namespace
