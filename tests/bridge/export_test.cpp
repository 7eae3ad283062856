// Export of C data to new arrays, struct and cell building, and the slot operations.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bridge/bridge_test.h"

namespace quarvelin::testing {
namespace {

using host::mxArray;
using enum Complexity;

using ExportTest = BridgeTest;

// The values come out in storage order, column after column, so one comparison covers both the
// count and the order. The data is read as double: pass a double array only. The result is a copy
// and stays valid after the array is destroyed.
std::vector<double> realParts(const mxArray* array) {
  const double* data = host::mxGetPr(array);
  return std::vector<double>(data, data + host::mxGetNumberOfElements(array));
}

TEST_F(ExportTest, DoublesKeepTheirOrderAsAColumn) {
  mexCall([] {
    const double source[] = {1.5, -2, 3, 4};
    mxArray* array = exportValue("xt", source, kTypeDouble, kReal, kLayoutColumnMajor, {{4}});
    EXPECT_EQ(host::mxGetClassID(array), host::mxDOUBLE_CLASS);
    // A single C dimension of 4 must come out as 4-by-1, since a MATLAB array has at least two
    // dimensions.
    EXPECT_EQ(dimsOf(array), (std::vector<std::size_t>{4, 1}));
    EXPECT_EQ(realParts(array), (std::vector<double>{1.5, -2, 3, 4}));
    host::mxDestroyArray(array);
  });
}

TEST_F(ExportTest, RowMajorSourceBecomesTheSameMatrix) {
  mexCall([] {
    // [a b c; d e f] written row after row
    const double source[] = {1, 2, 3, 4, 5, 6};
    mxArray* array = exportValue("A", source, kTypeDouble, kReal, kLayoutRowMajor, {{2, 3}});
    EXPECT_EQ(dimsOf(array), (std::vector<std::size_t>{2, 3}));
    // Row i, column j sits at source[3 * i + j], while the array stores whole columns. Column 0
    // takes source[0] and source[3], giving 1, 4; then 2, 5 and 3, 6. A plain copy would give 1 to
    // 6 in order and fail here.
    EXPECT_EQ(realParts(array), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    host::mxDestroyArray(array);
  });
}

TEST_F(ExportTest, EachTypeCodeGivesItsClass) {
  struct Case {
    int type;
    host::mxClassID classId;
    std::vector<unsigned char> bytes;  // one C element
    // What mxGetScalar must return. A double holds each value in the table exactly, so the
    // comparison needs no tolerance; 0.1f is the widened float, which differs from the double 0.1.
    double value;
  };
  // Copies the raw bytes of a value, so that elements of different C types and widths fit in one
  // table and reach exportValue through the same untyped pointer.
  auto bytesOf = [](auto value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  };
  // The signed cases are negative and the wider unsigned ones lie above the signed range, so a
  // mix-up of signedness shows: 200 read as int8 would be -56, 60000 read as int16 would be -5536.
  const Case cases[] = {
      {kTypeDouble, host::mxDOUBLE_CLASS, bytesOf(-0.25), -0.25},
      {kTypeSingle, host::mxSINGLE_CLASS, bytesOf(0.1f), 0.1f},
      {kTypeInt8, host::mxINT8_CLASS, bytesOf(std::int8_t{-5}), -5},
      {kTypeUint8, host::mxUINT8_CLASS, bytesOf(std::uint8_t{200}), 200},
      {kTypeInt16, host::mxINT16_CLASS, bytesOf(std::int16_t{-30000}), -30000},
      {kTypeUint16, host::mxUINT16_CLASS, bytesOf(std::uint16_t{60000}), 60000},
      {kTypeInt32, host::mxINT32_CLASS, bytesOf(std::int32_t{-2000000000}), -2000000000},
      {kTypeUint32, host::mxUINT32_CLASS, bytesOf(std::uint32_t{4000000000u}), 4000000000.0},
      {kTypeChar, host::mxCHAR_CLASS, bytesOf(std::uint8_t{'Q'}), 'Q'},
      {kTypeLogical, host::mxLOGICAL_CLASS, bytesOf(std::uint8_t{1}), 1},
  };
  mexCall([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.type);
      // Empty dimensions stand for a scalar, hence the 1-by-1 check below.
      mxArray* array = exportValue("v", c.bytes.data(), c.type, kReal, kLayoutColumnMajor, {});
      EXPECT_EQ(host::mxGetClassID(array), c.classId);
      EXPECT_EQ(dimsOf(array), (std::vector<std::size_t>{1, 1}));
      EXPECT_EQ(host::mxGetScalar(array), c.value);
      host::mxDestroyArray(array);
    }
  });
}

TEST_F(ExportTest, ComplexSourceHoldsPairs) {
  mexCall([] {
    const std::int16_t source[] = {1, -1, 2, -2};
    // The dimension counts complex elements, not stored numbers: {2} covers all four int16 values,
    // read as 1-1i and 2-2i.
    mxArray* array = exportValue("z", source, kTypeInt16, kComplex, kLayoutColumnMajor, {{2}});
    // Has to stop the test on failure: a real array has no imaginary data, and the reads below
    // would go through a null pointer.
    ASSERT_TRUE(host::mxIsComplex(array));
    const auto* real = static_cast<const std::int16_t*>(host::mxGetData(array));
    const auto* imaginary = static_cast<const std::int16_t*>(host::mxGetImagData(array));
    EXPECT_EQ(real[0], 1);
    EXPECT_EQ(imaginary[0], -1);
    EXPECT_EQ(real[1], 2);
    EXPECT_EQ(imaginary[1], -2);
    host::mxDestroyArray(array);
  });
}

TEST_F(ExportTest, TextExportsTheFirstCharactersOnly) {
  mexCall([] {
    const char source[] = "HelloWorld";
    // The length comes from the dimensions, not from the terminating null: 1-by-5 takes five of
    // the ten characters.
    mxArray* array = exportValue("name", source, kTypeText, kReal, kLayoutColumnMajor, {{1, 5}});
    EXPECT_TRUE(host::mxIsChar(array));
    EXPECT_EQ(dimsOf(array), (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(textOf(array), "Hello");
    host::mxDestroyArray(array);
  });
}

TEST_F(ExportTest, FailuresRaiseWithoutLeavingAnArray) {
  const double source[2] = {1, 2};
  std::optional<std::string> message = raised([&] {
    setErrorPrefix("P: ");
    // Seventeen dimensions of size 1 are one over the limit yet still describe a single element,
    // so the number of dimensions is the one thing wrong with the request.
    exportValue("deep", source, kTypeDouble, kReal, 1, std::vector<std::uint32_t>(17, 1));
  });
  EXPECT_EQ(message, "P: 'deep': Array with number of dimensions greater than 16 is not supported.\n");
  // Empties the prefix again, because the comparisons below expect the bare text.
  mexCall([] { setErrorPrefix(""); });

  for (int type : {12, 14, 16, -1}) {
    SCOPED_TRACE(type);
    // The raised text is the failed assertion's expression, here a literal 0, so neither the name
    // nor the type code appears in it.
    EXPECT_EQ(raised([&] { exportValue("v", source, type, kReal, 1, {}); }), "0");
  }
  // int64 has a class but no C element here
  EXPECT_EQ(raised([&] { exportValue("v", source, kTypeInt64, kReal, 1, {{2}}); }), "0");
}

TEST_F(ExportTest, StructArrayHasNoFieldsAndPaddedSizes) {
  mexCall([] {
    mxArray* rows = createStructArray("info", {{118}});
    EXPECT_TRUE(host::mxIsStruct(rows));
    EXPECT_EQ(dimsOf(rows), (std::vector<std::size_t>{118, 1}));
    EXPECT_EQ(host::mxGetNumberOfFields(rows), 0);
    host::mxDestroyArray(rows);

    mxArray* single = createStructArray("info", {});
    EXPECT_EQ(dimsOf(single), (std::vector<std::size_t>{1, 1}));
    host::mxDestroyArray(single);
  });
  EXPECT_EQ(raised([] { createStructArray("info", std::vector<std::uint32_t>(17, 1)); }),
            "'info': Array with number of dimensions greater than 16 is not supported.\n");
}

TEST_F(ExportTest, StructFieldsAreAddedAtElementZeroAndHoldDuplicates) {
  mexCall([] {
    const std::uint32_t two[] = {2};
    mxArray* s = createStructArray("info", two);
    // The call hands back the struct it was given. For each name element 0 is set before element
    // 1, since that is where the field gets added.
    EXPECT_EQ(setStructField(s, host::mxCreateDoubleScalar(1), "a", "info", 0), s);
    setStructField(s, host::mxCreateDoubleScalar(2), "a", "info", 1);
    setStructField(s, host::mxCreateString("x"), "b", "info", 0);
    setStructField(s, nullptr, "b", "info", 1);  // left empty
    // mxGetField also returns null for a field that does not exist. The count and the names are
    // therefore checked first, so that the null expected for element 1 of "b" can mean an empty
    // element.
    ASSERT_EQ(host::mxGetNumberOfFields(s), 2);
    EXPECT_STREQ(host::mxGetFieldNameByNumber(s, 0), "a");
    EXPECT_STREQ(host::mxGetFieldNameByNumber(s, 1), "b");
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(s, 0, "a")), 1.0);
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(s, 1, "a")), 2.0);
    EXPECT_EQ(textOf(host::mxGetField(s, 0, "b")), "x");
    EXPECT_EQ(host::mxGetField(s, 1, "b"), nullptr);

    // a new value at a filled element replaces (and destroys) the old one
    const int before = refhost::liveArrays();
    setStructField(s, host::mxCreateDoubleScalar(3), "a", "info", 1);
    // The new scalar adds one array and the old 2 goes away, so the count must balance. A value
    // left behind, old or passed in, would show as before + 1.
    EXPECT_EQ(refhost::liveArrays(), before);
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(s, 1, "a")), 3.0);
    host::mxDestroyArray(s);
  });
}

TEST_F(ExportTest, FieldThatCannotBeAddedRaisesAndDestroysTheValue) {
  std::string message;
  mexCall([&] {
    mxArray* s = createStructArray("info", {});
    setStructField(s, host::mxCreateDoubleScalar(1), "a", "info", 0);
    // Counts the struct and the value 1 in its field. After the failed call just the struct may
    // remain, which is the before - 1 below.
    const int before = refhost::liveArrays();
    // Catches the raise inside the running call, so the struct can still be inspected and
    // destroyed after the failure.
    int status = runProtected([&] {
      setStructField(s, host::mxCreateDoubleScalar(2), "a", "info", 0);  // a duplicate name
    });
    EXPECT_EQ(status, 1);
    message = messageText();
    // the old value went first, the new one before the raise
    EXPECT_EQ(refhost::liveArrays(), before - 1);
    EXPECT_EQ(host::mxGetField(s, 0, "a"), nullptr);
    host::mxDestroyArray(s);
  });
  EXPECT_EQ(message, "Cannot add field a to struct info.\n");
}

TEST_F(ExportTest, CellColumnOwnsItsValues) {
  mexCall([] {
    mxArray* cells = createCellColumn(3);
    EXPECT_EQ(dimsOf(cells), (std::vector<std::size_t>{3, 1}));
    mxArray* value = host::mxCreateDoubleScalar(8);
    setCell(cells, 2, value);
    // The same pointer comes back: the cell holds the array itself, not a copy. Destroying the
    // cell array therefore frees the value too, and a separate destroy of it would free it twice.
    EXPECT_EQ(getCell(cells, 2), value);
    EXPECT_EQ(getCell(cells, 0), nullptr);
    host::mxDestroyArray(cells);
  });
}

TEST_F(ExportTest, SlotsHoldExactlyOneLiveArrayOrNone) {
  mexCall([] {
    mxArray* slot = nullptr;
    const int before = refhost::liveArrays();
    mxArray* value = host::mxCreateDoubleScalar(5);
    // The slot receives a copy and the passed value is used up: two arrays were made, one is left.
    // After this call the value must not be read again.
    replaceInSlot(&slot, value, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot, value);
    EXPECT_EQ(host::mxGetScalar(slot), 5.0);
    EXPECT_EQ(refhost::liveArrays(), before + 1);  // the copy only

    replaceInSlot(&slot, host::mxCreateDoubleScalar(6), 0);
    EXPECT_EQ(host::mxGetScalar(slot), 6.0);
    EXPECT_EQ(refhost::liveArrays(), before + 1);

    // A null value empties the slot and destroys what it held.
    replaceInSlot(&slot, nullptr, 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(refhost::liveArrays(), before);

    slot = host::mxCreateDoubleScalar(1);
    clearSlot(&slot);
    EXPECT_EQ(slot, nullptr);
    // Clearing an empty slot must change nothing, so callers need no check of their own.
    clearSlot(&slot);
    EXPECT_EQ(refhost::liveArrays(), before);
  });
}

TEST_F(ExportTest, PersistentSlotOutlivesTheCall) {
  mxArray* slot = nullptr;
  // Arrays created during a MEX call are normally freed when it ends. The last argument, 1 here
  // and 0 in the test above, is what must keep the slot's copy alive until the second call clears
  // it.
  mexCall([&] { replaceInSlot(&slot, host::mxCreateDoubleScalar(7), 1); });
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(host::mxGetScalar(slot), 7.0);
  mexCall([&] { clearSlot(&slot); });
  EXPECT_EQ(slot, nullptr);
}

TEST_F(ExportTest, ReferenceDoesNotOwnItsTarget) {
  mexCall([] {
    EXPECT_EQ(makeReference(nullptr), nullptr);
    mxArray* value = host::mxCreateDoubleScalar(4);
    mxArray* reference = makeReference(value);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(host::mxGetScalar(reference), 4.0);
    destroyArray(reference);
    // The target must still be readable once its reference is gone; its owner destroys it
    // separately, on the next line.
    EXPECT_EQ(host::mxGetScalar(value), 4.0);
    destroyArray(value);
    destroyArray(nullptr);
  });
}

}  // namespace
}  // namespace quarvelin::testing
