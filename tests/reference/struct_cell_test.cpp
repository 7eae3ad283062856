// Structs and cells: ordered fields, mxAddField failure, ownership of stored values.
#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::textOf;

using StructCellTest = ArrayTest;

TEST_F(StructCellTest, FieldsKeepTheirOrderThroughAddAndRemove) {
  const char* fields[] = {"zeta", "alpha"};
  mxArray* record = mxCreateStructMatrix(2, 1, 2, fields);
  EXPECT_EQ(mxAddField(record, "mid"), 2);
  mxSetField(record, 1, "alpha", mxCreateDoubleScalar(5));
  mxSetField(record, 1, "mid", mxCreateString("m"));
  ASSERT_EQ(mxGetNumberOfFields(record), 3);
  EXPECT_STREQ(mxGetFieldNameByNumber(record, 0), "zeta");
  EXPECT_STREQ(mxGetFieldNameByNumber(record, 1), "alpha");
  EXPECT_STREQ(mxGetFieldNameByNumber(record, 2), "mid");
  EXPECT_EQ(mxGetFieldNumber(record, "mid"), 2);
  EXPECT_EQ(mxGetFieldNumber(record, "nope"), -1);
  EXPECT_EQ(mxGetField(record, 0, "alpha"), nullptr);  // element 0 was never set
  EXPECT_EQ(mxGetScalar(mxGetField(record, 1, "alpha")), 5.0);

  int before = refhost::liveArrays();
  mxArray* alpha = mxGetField(record, 1, "alpha");
  mxRemoveField(record, 1);  // the removed value is not destroyed; it is the caller's again
  EXPECT_EQ(refhost::liveArrays(), before);
  EXPECT_STREQ(mxGetFieldNameByNumber(record, 1), "mid");
  EXPECT_EQ(textOf(mxGetField(record, 1, "mid")), "m");
  mxDestroyArray(alpha);
  mxDestroyArray(record);
}

TEST_F(StructCellTest, AddFieldAnswersNegativeForDuplicateOrInvalidNames) {
  const char* fields[] = {"a"};
  mxArray* record = mxCreateStructMatrix(1, 1, 1, fields);
  for (const char* name : {"a", "", "1x", "has space", "_lead", "x-y",
                           "a123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_LT(mxAddField(record, name), 0) << name;
  }
  EXPECT_LT(mxAddField(record, nullptr), 0);
  EXPECT_EQ(mxAddField(record, "b_2"), 1);
  mxArray* number = mxCreateDoubleScalar(1);
  EXPECT_LT(mxAddField(number, "c"), 0);  // not a struct
  mxDestroyArray(number);
  EXPECT_EQ(mxGetNumberOfFields(record), 2);
  mxDestroyArray(record);

  const char* duplicate[] = {"a", "a"};
  EXPECT_THROW(mxCreateStructMatrix(1, 1, 2, duplicate), refhost::MatlabError);
}

TEST_F(StructCellTest, CellsOwnTheirValuesAndAReplacedValueGoesBackToTheCall) {
  refhost::CallOutcome outcome = refhost::runMexCall([] {
    mxArray* cells = mxCreateCellMatrix(2, 1);
    mxSetCell(cells, 0, mxCreateDoubleScalar(1));
    mxSetCell(cells, 0, mxCreateDoubleScalar(2));  // the first value is forgotten by the caller
    mxSetCell(cells, 5, mxCreateDoubleScalar(3));  // out of range: nothing stored, the value is forgotten
    EXPECT_EQ(mxGetScalar(mxGetCell(cells, 0)), 2.0);
    EXPECT_EQ(mxGetCell(cells, 1), nullptr);
    EXPECT_EQ(mxGetCell(cells, 9), nullptr);
    mxDestroyArray(cells);
  });
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.reclaimedArrays, 2);  // the replaced value and the one never stored
}

}  // namespace
