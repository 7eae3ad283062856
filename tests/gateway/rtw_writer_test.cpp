// The RTW name-value writer: its four refusals and the defaults of the extras a value type does
// not carry.
#include <string>

#include "gateway/simulink.h"
#include "simhost/reference_block.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::test::inMexCall;

// Drives the writer that hands name-value pairs to the host for code generation. The writer first
// checks type, name, size and value. A refusal leaves its text in the block's error status,
// answers 0 and records no pair, while an accepted pair is passed on with only the extras its type
// carries, and the host's answer is returned. The tests read both outcomes from the block, so the
// loops build a fresh one for each case.
class RtwWriterTest : public ModuleTest {};

const std::string kBadType = "Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair";
const std::string kBadName = "Invalid name passed to ssWriteRTWNameValuePair";
const std::string kBadSize = "Invalid number of rows or columns passed to ssWriteRTWNameValuePair";
const std::string kBadValue = "Invalid value (NULL) passed to ssWriteRTWNameValuePair";

TEST_F(RtwWriterTest, TheChartPairReachesTheHostWithTheDefaultExtras) {
  Block block;
  // An answer other than 0 or 1 shows that the writer returns what the host said and not a success
  // value of its own.
  block.config().rtwWriterAnswer = 5;
  int answer = 0;
  inMexCall([&] {
    // The data type, rows and columns are left out here; the recorded pair must show them as 0, 1
    // and 1.
    answer = quarvelin::writeRtwNameValue(block.sim(), 1, "StateflowChartType", "Embedded MATLAB");
  });
  EXPECT_EQ(answer, 5);
  EXPECT_EQ(block.currentErrorStatus(), "");
  ASSERT_EQ(block.rtwPairs().size(), 1u);
  const Block::RtwPair& pair = block.rtwPairs()[0];
  EXPECT_EQ(pair.valueType, 1);
  EXPECT_EQ(pair.name, "StateflowChartType");
  EXPECT_EQ(pair.value, "Embedded MATLAB");
  EXPECT_EQ(pair.dataType, 0);
  EXPECT_EQ(pair.rows, 1);
  EXPECT_EQ(pair.columns, 1);
}

TEST_F(RtwWriterTest, RefusalsLeaveTheirTextAndWriteNothing) {
  const double number = 1.5;
  // A complex value is passed as two pointers, the real part first and the imaginary part second.
  const void* missingRealPart[2] = {nullptr, &number};
  const void* missingImaginaryPart[2] = {&number, nullptr};
  struct Case {
    const char* what;
    int valueType;
    const char* name;
    const void* value;
    int dataType, rows, columns;
    std::string refusal;
  };
  // The accepted types run from 0 to 10, so -1 and 11 sit just outside. A matrix with one zero
  // dimension is refused, such as 0 by 3, whereas 0 by 0 is accepted in the next test. The last
  // row is refused because its data type declares an imaginary part that is null; with data type 0
  // the same shape of pair passes.
  const Case cases[] = {
      {"type below 0", -1, "n", "v", 0, 1, 1, kBadType},
      {"type above 10", 11, "n", "v", 0, 1, 1, kBadType},
      {"null name", 1, nullptr, "v", 0, 1, 1, kBadName},
      {"empty name with a valid value", 1, "", "v", 0, 1, 1, kBadName},
      {"negative rows", 2, "n", &number, 0, -1, 1, kBadSize},
      {"negative columns of a matrix", 5, "n", &number, 0, 1, -2, kBadSize},
      {"a matrix with rows 0 only", 5, "n", &number, 0, 0, 3, kBadSize},
      {"a matrix with columns 0 only", 8, "n", &number, 0, 2, 0, kBadSize},
      {"a text without value", 1, "n", nullptr, 0, 1, 1, kBadValue},
      {"a vector without value", 4, "n", nullptr, 0, 3, 1, kBadValue},
      {"a complex value without its pair", 9, "n", nullptr, 0, 1, 1, kBadValue},
      {"a complex value without real part", 9, "n", missingRealPart, 0, 1, 1, kBadValue},
      {"a complex matrix without imaginary part it declares", 10, "n", missingImaginaryPart,
       0x10000, 1, 1, kBadValue},
  };
  for (const Case& c : cases) {
    Block block;
    // Starts at -1 so that the expected 0 has to come from the writer.
    int answer = -1;
    inMexCall([&] {
      answer = quarvelin::writeRtwNameValue(block.sim(), c.valueType, c.name, c.value, c.dataType,
                                            c.rows, c.columns);
    });
    EXPECT_EQ(answer, 0) << c.what;
    EXPECT_EQ(block.currentErrorStatus(), c.refusal) << c.what;
    EXPECT_TRUE(block.rtwPairs().empty()) << c.what;
  }
}

TEST_F(RtwWriterTest, OnlyTheExtrasOfTheValueTypeAreTaken) {
  const double numbers[6] = {1, 2, 3, 4, 5, 6};
  // The null imaginary part is allowed because the cases below pass data type 0, which does not
  // declare one.
  const void* complexPair[2] = {numbers, nullptr};
  struct Case {
    int valueType;
    const void* value;
    int rows, columns;  // passed with data type 0 for the types that carry one
    int dataType, expectedRows, expectedColumns;
  };
  // The nines are extras the type does not carry and must be replaced by 1. Type 2 given 3 rows
  // and 9 columns is recorded as 3 by 1, while type 5 takes both of its dimensions, 2 by 3.
  const Case cases[] = {
      {0, "text", 9, 9, 0, 1, 1},       // no extras at all
      {2, numbers, 3, 9, 0, 3, 1},      // rows only
      {3, numbers, 9, 9, 0, 1, 1},      // data type only
      {4, numbers, 3, 9, 0, 3, 1},      // data type and rows
      {5, numbers, 2, 3, 0, 2, 3},      // a matrix
      {5, nullptr, 0, 0, 0, 0, 0},      // an empty matrix needs no value
      {9, complexPair, 2, 9, 0, 2, 1},  // complex: the imaginary part is not declared
      {10, complexPair, 2, 3, 0, 2, 3},
  };
  for (const Case& c : cases) {
    Block block;
    int answer = 0;
    inMexCall([&] {
      answer = quarvelin::writeRtwNameValue(block.sim(), c.valueType, "pair", c.value, c.dataType,
                                            c.rows, c.columns);
    });
    EXPECT_EQ(block.currentErrorStatus(), "") << "type " << c.valueType;
    EXPECT_EQ(answer, 1) << "type " << c.valueType;
    // Guards the element access below, which would be out of bounds if nothing had been recorded.
    ASSERT_EQ(block.rtwPairs().size(), 1u) << "type " << c.valueType;
    EXPECT_EQ(block.rtwPairs()[0].valueType, c.valueType);
    EXPECT_EQ(block.rtwPairs()[0].rows, c.expectedRows) << "type " << c.valueType;
    EXPECT_EQ(block.rtwPairs()[0].columns, c.expectedColumns) << "type " << c.valueType;
  }
  // a data type passed to a type without one is not taken
  Block block;
  // Type 2 carries rows only, so the 7 passed as data type must arrive as 0.
  inMexCall([&] { quarvelin::writeRtwNameValue(block.sim(), 2, "pair", numbers, 7, 2); });
  ASSERT_EQ(block.rtwPairs().size(), 1u);
  EXPECT_EQ(block.rtwPairs()[0].dataType, 0);
}

}  // namespace
