// The generated-code run time: references that see through without owning, enumeration
// values, message identifiers, name capture.
#include <cstdint>

#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::sameArray;
using refhost::test::textOf;

using EmlrtRuntimeTest = ArrayTest;

// A reference is an array of its own in the live count, but its class, sizes and data pointers are
// those of the target. The test follows one through reading, writing, duplication and destruction.
TEST_F(EmlrtRuntimeTest, AReferenceSeesItsTargetAndDestroyingItLeavesTheTarget) {
  mxArray* target = mxCreateNumericMatrix(2, 3, mxINT16_CLASS, mxCOMPLEX);
  int live = refhost::liveArrays();
  mxArray* reference = emlrtCreateReference(target);
  ASSERT_NE(reference, target);
  EXPECT_EQ(refhost::liveArrays(), live + 1);
  EXPECT_EQ(mxGetClassID(reference), mxINT16_CLASS);
  EXPECT_STREQ(mxGetClassName(reference), "int16");
  EXPECT_TRUE(mxIsComplex(reference));
  EXPECT_EQ(mxGetM(reference), 2u);
  EXPECT_EQ(mxGetN(reference), 3u);
  EXPECT_EQ(mxGetElementSize(reference), 2u);
  EXPECT_EQ(mxGetData(reference), mxGetData(target));
  EXPECT_EQ(mxGetImagData(reference), mxGetImagData(target));
  mxArray* again = emlrtCreateReference(reference);  // a reference to a reference
  // Writes through two levels of reference. The value shows up in the target because all three
  // share one storage.
  static_cast<std::int16_t*>(mxGetData(again))[0] = 12;
  EXPECT_EQ(mxGetScalar(target), 12.0);
  mxArray* copy = mxDuplicateArray(reference);  // a deep copy of the target, not a reference
  EXPECT_TRUE(sameArray(target, copy));
  EXPECT_NE(mxGetData(copy), mxGetData(target));
  mxDestroyArray(again);
  mxDestroyArray(reference);
  // The starting count already includes the target, so the one extra array is the copy. Both
  // references are gone.
  EXPECT_EQ(refhost::liveArrays(), live + 1);  // the target and the copy
  EXPECT_EQ(mxGetScalar(target), 12.0);
  mxDestroyArray(copy);
  mxDestroyArray(target);
  // A null target gives a null reference, not an error.
  EXPECT_EQ(emlrtCreateReference(nullptr), nullptr);
}

TEST_F(EmlrtRuntimeTest, AReferenceSeesStructsTextEmptinessAndEnumerations) {
  mxArray* empty = mxCreateDoubleMatrix(0, 0, mxREAL);
  mxArray* emptyReference = emlrtCreateReference(empty);
  EXPECT_TRUE(mxIsEmpty(emptyReference));
  EXPECT_EQ(mxGetScalar(emptyReference), 0.0);
  // A 0x0 array has no element storage, and its reference answers null as well.
  EXPECT_EQ(mxGetPr(emptyReference), nullptr);

  const char* fields[] = {"name"};
  mxArray* record = mxCreateStructMatrix(1, 1, 1, fields);
  mxArray* recordReference = emlrtCreateReference(record);
  // The string becomes the property of the struct behind the reference. It is therefore destroyed
  // with record, and destroying recordReference leaves it alone.
  mxSetField(recordReference, 0, "name", mxCreateString("x\xC3\xA9"));  // stored in the target
  EXPECT_TRUE(mxIsStruct(recordReference));
  EXPECT_EQ(textOf(mxGetField(record, 0, "name")), "x\xC3\xA9");
  mxArray* nameReference = emlrtCreateReference(mxGetField(record, 0, "name"));
  // The two characters take three bytes in UTF-8, x and the pair C3 A9. With the closing zero that
  // makes four of the eight bytes.
  char buffer[8];
  EXPECT_EQ(mxGetString(nameReference, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "x\xC3\xA9");

  mxArray* enumeration = refhost::createEnumeration("Mode", mxCreateDoubleScalar(2));
  mxArray* enumReference = emlrtCreateReference(enumeration);
  EXPECT_TRUE(emlrtIsEnumR2009a(enumReference));
  mxArray* underlying = emlrtGetEnumUnderlyingArrayR2009a(enumReference);
  EXPECT_EQ(mxGetScalar(underlying), 2.0);

  // References go before the arrays they point to, so none of them is left with a dead target. The
  // target of nameReference lies inside record and goes with it.
  for (mxArray* a : {emptyReference, recordReference, nameReference, enumReference}) mxDestroyArray(a);
  for (mxArray* a : {empty, record, enumeration, underlying}) mxDestroyArray(a);
}

TEST_F(EmlrtRuntimeTest, AReferenceForgottenInACallIsReclaimedButItsTargetIsNot) {
  mxArray* target = mxCreateDoubleScalar(5);
  // The forgotten reference is the one array that the call made. Reclaiming it must not reach
  // through to the target, which was made outside the call.
  refhost::CallOutcome outcome = refhost::runMexCall([&] { emlrtCreateReference(target); });
  EXPECT_EQ(outcome.reclaimedArrays, 1);
  EXPECT_EQ(mxGetScalar(target), 5.0);
  mxDestroyArray(target);
}

// Each identifier points to its parent, so the chain runs from leaf to root while the text reads
// from root to leaf: x12 points to state, state to chart, and the result is chart.state.x12. An
// identifier without a parent gives its bare name, with no dot.
TEST_F(EmlrtRuntimeTest, MessageIdReadsParentFirst) {
  emlrtMsgIdentifier root{"chart", nullptr};
  emlrtMsgIdentifier middle{"state", &root};
  emlrtMsgIdentifier leaf{"x12", &middle};
  struct Case {
    const emlrtMsgIdentifier* identifier;
    const char* expected;
  };
  const Case cases[] = {{&leaf, "chart.state.x12"}, {&middle, "chart.state"}, {&root, "chart"}};
  for (const Case& c : cases) {
    char* text = emlrtExtractMessageId(c.identifier);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    // The text belongs to the caller, who must free it.
    mxFree(text);
  }
  // With the next allocation set to fail, the answer is null and no error is thrown, as for
  // mxMalloc itself.
  refhost::failAllocationAt(1);
  EXPECT_EQ(emlrtExtractMessageId(&leaf), nullptr);  // the text is mxMalloc memory
}

// The answer is the same array and not a copy, so it is destroyed once.
TEST_F(EmlrtRuntimeTest, NameCaptureAnswersItsArgument) {
  mxArray* info = mxCreateCellMatrix(1, 1);
  EXPECT_EQ(emlrtNameCapturePostProcessR2012a(info), info);
  mxDestroyArray(info);
}

}  // namespace
