// The array store: classes, sizes, element storage, duplication, destruction of contents.
#include <cmath>
#include <cstdint>

#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::dimsOf;
using refhost::test::sameArray;

using ArrayStoreTest = ArrayTest;

// Checks each class against a literal name and element width, so a change in the class table shows
// up here.
TEST_F(ArrayStoreTest, EveryNumericClassHasItsNameWidthAndZeroedStorage) {
  struct Case {
    mxClassID classId;
    const char* name;
    std::size_t width;
  };
  const Case cases[] = {
      {mxDOUBLE_CLASS, "double", 8}, {mxSINGLE_CLASS, "single", 4}, {mxINT8_CLASS, "int8", 1},
      {mxUINT8_CLASS, "uint8", 1},   {mxINT16_CLASS, "int16", 2},   {mxUINT16_CLASS, "uint16", 2},
      {mxINT32_CLASS, "int32", 4},   {mxUINT32_CLASS, "uint32", 4}, {mxINT64_CLASS, "int64", 8},
      {mxUINT64_CLASS, "uint64", 8}, {mxLOGICAL_CLASS, "logical", 1}, {mxCHAR_CLASS, "char", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mxArray* array = mxCreateNumericMatrix(2, 3, c.classId, mxREAL);
    EXPECT_EQ(mxGetClassID(array), c.classId);
    EXPECT_STREQ(mxGetClassName(array), c.name);
    EXPECT_STREQ(mxArrayClassIDName(c.classId), c.name);
    EXPECT_EQ(mxGetElementSize(array), c.width);
    // Logical and char arrays have element storage like the others but do not count as numeric.
    EXPECT_EQ(mxIsNumeric(array), c.classId != mxLOGICAL_CLASS && c.classId != mxCHAR_CLASS);
    const auto* bytes = static_cast<const unsigned char*>(mxGetData(array));
    // A fatal check, since the loop below reads through the pointer.
    ASSERT_NE(bytes, nullptr);
    // Six elements of the class's width: 48 bytes for double, 12 for char.
    for (std::size_t i = 0; i < 6 * c.width; ++i) EXPECT_EQ(bytes[i], 0u);
    EXPECT_EQ(mxGetImagData(array), nullptr);
    mxDestroyArray(array);
  }
  // An object's class name belongs to the object, as with embedded.fi further down, so the class
  // id alone has none.
  EXPECT_EQ(mxArrayClassIDName(mxOBJECT_CLASS), nullptr);
}

TEST_F(ArrayStoreTest, SizesDropTrailingSingletonsBeyondTwo) {
  struct Case {
    std::vector<mwSize> given;
    std::vector<std::size_t> kept;
    std::size_t m, n, count;
  };
  // Only the run of ones at the end is dropped: 2x1x4x1 becomes 2x1x4 and keeps its inner 1. At
  // least two sizes remain, so {5} becomes 5x1, and no sizes at all means 0x0. The column count n
  // is the product of all sizes after the first: 1*4 = 4 for 2x1x4, and 0*2 = 0 for 3x0x2.
  const Case cases[] = {
      {{}, {0, 0}, 0, 0, 0},
      {{5}, {5, 1}, 5, 1, 5},
      {{2, 3, 1, 1}, {2, 3}, 2, 3, 6},
      {{2, 1, 4, 1}, {2, 1, 4}, 2, 4, 8},
      {{1, 1, 1}, {1, 1}, 1, 1, 1},
      {{3, 0, 2}, {3, 0, 2}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    mxArray* array = mxCreateNumericArray(c.given.size(), c.given.data(), mxINT16_CLASS, mxREAL);
    EXPECT_EQ(dimsOf(array), c.kept);
    EXPECT_EQ(mxGetM(array), c.m);
    EXPECT_EQ(mxGetN(array), c.n);
    EXPECT_EQ(mxGetNumberOfElements(array), c.count);
    EXPECT_EQ(mxIsEmpty(array), c.count == 0);
    mxDestroyArray(array);
  }
}

TEST_F(ArrayStoreTest, ComplexArraysKeepBothPartsAndScalarReadsTheFirstRealPart) {
  mxArray* array = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
  ASSERT_TRUE(mxIsComplex(array));
  mxGetPr(array)[0] = 1.5;
  mxGetPi(array)[0] = -2.5;
  EXPECT_EQ(mxGetScalar(array), 1.5);
  mxArray* copy = mxDuplicateArray(array);
  EXPECT_TRUE(sameArray(array, copy));
  // Changing one imaginary element must make the arrays differ. This also shows that sameArray
  // looks at the imaginary part, which the check before it relies on.
  mxGetPi(copy)[0] = 7;
  EXPECT_FALSE(sameArray(array, copy));
  EXPECT_EQ(mxGetPi(array)[0], -2.5);  // the copy is deep
  mxDestroyArray(array);
  mxDestroyArray(copy);

  mxArray* empty = mxCreateDoubleMatrix(0, 3, mxREAL);
  // An empty array has no first element, and the answer is then 0.
  EXPECT_EQ(mxGetScalar(empty), 0.0);
  mxDestroyArray(empty);
  mxArray* flag = mxCreateLogicalScalar(true);
  EXPECT_EQ(mxGetScalar(flag), 1.0);
  EXPECT_EQ(mxGetPr(flag), nullptr);  // not a double array
  mxDestroyArray(flag);
}

// Logical is refused only together with mxCOMPLEX; the first test creates it as a real array.
TEST_F(ArrayStoreTest, CreationRefusesClassesThatHoldNoNumbers) {
  EXPECT_THROW(mxCreateNumericMatrix(1, 1, mxSTRUCT_CLASS, mxREAL), refhost::MatlabError);
  EXPECT_THROW(mxCreateNumericMatrix(1, 1, mxLOGICAL_CLASS, mxCOMPLEX), refhost::MatlabError);
}

TEST_F(ArrayStoreTest, DestroyingAContainerDestroysWhatItHolds) {
  // Counts are compared with this starting value, so arrays that are already alive do not matter.
  int before = refhost::liveArrays();
  mxArray* cells = mxCreateCellMatrix(1, 2);
  const char* fields[] = {"a"};
  mxArray* record = mxCreateStructMatrix(1, 1, 1, fields);
  mxSetField(record, 0, "a", mxCreateDoubleScalar(1));
  mxSetCell(cells, 0, record);
  mxSetCell(cells, 1, refhost::createObject("embedded.fi", mxCreateDoubleScalar(2)));
  // Five arrays: the cell array, the struct, the scalar in its field, the object and the scalar
  // inside the object. The containers own what was put into them, so nothing but cells may be
  // destroyed from here on.
  EXPECT_EQ(refhost::liveArrays(), before + 5);
  mxArray* copy = mxDuplicateArray(cells);
  EXPECT_EQ(refhost::liveArrays(), before + 10);
  EXPECT_TRUE(sameArray(cells, copy));
  mxDestroyArray(cells);
  // The five of the copy remain, so the copy shares nothing with the original.
  EXPECT_EQ(refhost::liveArrays(), before + 5);
  // a value destroyed while its container holds it leaves the slot empty
  mxDestroyArray(mxGetCell(copy, 0));
  EXPECT_EQ(mxGetCell(copy, 0), nullptr);
  // The struct and its field value went two lines up. This takes the other three: the cell array,
  // the object and its value. An empty slot must be no obstacle.
  mxDestroyArray(copy);
  EXPECT_EQ(refhost::liveArrays(), before);
}

TEST_F(ArrayStoreTest, ObjectsEnumerationsHandlesAndSparseCarryWhatTheyAre) {
  mxArray* fixed = refhost::createObject("embedded.fi", mxCreateDoubleScalar(3));
  EXPECT_EQ(mxGetClassID(fixed), mxOBJECT_CLASS);
  EXPECT_STREQ(mxGetClassName(fixed), "embedded.fi");
  EXPECT_FALSE(mxIsNumeric(fixed));
  EXPECT_FALSE(emlrtIsEnumR2009a(fixed));
  EXPECT_EQ(emlrtGetEnumUnderlyingArrayR2009a(fixed), nullptr);
  EXPECT_EQ(mxGetScalar(refhost::objectValue(fixed)), 3.0);

  // The enumeration created from this array takes it over, so it is missing from the list of
  // arrays destroyed at the end.
  mxArray* underlying = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
  *static_cast<std::int32_t*>(mxGetData(underlying)) = 7;
  mxArray* color = refhost::createEnumeration("Color", underlying);
  EXPECT_TRUE(emlrtIsEnumR2009a(color));
  EXPECT_STREQ(mxGetClassName(color), "Color");
  mxArray* numbers = emlrtGetEnumUnderlyingArrayR2009a(color);
  // Fatal, because the test destroys numbers next: if it were the enumeration's own array, the
  // later reads would use freed memory.
  ASSERT_NE(numbers, underlying);  // a new array, the caller's
  EXPECT_TRUE(sameArray(underlying, numbers));
  mxDestroyArray(numbers);
  EXPECT_EQ(mxGetScalar(refhost::objectValue(color)), 7.0);  // the enumeration's own is intact

  mxArray* handle = refhost::createFunctionHandle("sin");
  EXPECT_EQ(mxGetClassID(handle), mxFUNCTION_CLASS);
  EXPECT_STREQ(mxGetClassName(handle), "function_handle");
  EXPECT_EQ(refhost::functionHandleName(handle), "sin");

  mxArray* sparse = refhost::makeSparse(mxCreateDoubleMatrix(3, 3, mxREAL));
  EXPECT_TRUE(mxIsSparse(sparse));
  // The sparse mark must survive duplication, not only the values.
  mxArray* sparseCopy = mxDuplicateArray(sparse);
  EXPECT_TRUE(mxIsSparse(sparseCopy));
  // The temporary vector lives until the end of this statement, long enough for the call to read
  // the sizes.
  mxArray* cube = mxCreateNumericArray(3, std::vector<mwSize>{2, 2, 2}.data(), mxDOUBLE_CLASS, mxREAL);
  // Only two-dimensional arrays can be sparse. After the refusal cube still belongs to the test,
  // which destroys it below.
  EXPECT_THROW(refhost::makeSparse(cube), refhost::MatlabError);
  for (mxArray* a : {fixed, color, handle, sparse, sparseCopy, cube}) mxDestroyArray(a);
}

}  // namespace
