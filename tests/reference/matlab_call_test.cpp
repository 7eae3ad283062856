// mexCallMATLAB: registered functions, trapped and untrapped failures, results on failure.
#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::ScopedFunction;
using refhost::test::textOf;

// The trap flag is host state that outlasts a MEX call, and several tests leave it set. It is
// cleared on both sides of each test, so that no test inherits it from another.
class MatlabCallTest : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    mexSetTrapFlag(0);
  }
  void TearDown() override {
    mexSetTrapFlag(0);
    ArrayTest::TearDown();
  }
};

// A function that sets both results, then fails.
void halfDone(int, mxArray* plhs[], int, mxArray*[]) {
  // Writes two slots without looking at the count it is given, so the tests ask for two results.
  plhs[0] = mxCreateDoubleScalar(1);
  plhs[1] = mxCreateString("partial");
  refhost::matlabError("test:halfDone", "Half done.");
}

// The function fails after setting both results, so the host has two arrays to clean up before it
// returns to the caller. The live count is read inside the call, before the frame's own reclaiming
// could hide a leftover.
TEST_F(MatlabCallTest, AFailingFunctionUnderTheTrapAnswersNonZeroAndLeavesNoResult) {
  ScopedFunction function("halfDone", halfDone);
  int live = refhost::liveArrays();
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    mxArray* results[2] = {nullptr, nullptr};
    mexSetTrapFlag(1);
    EXPECT_NE(mexCallMATLAB(2, results, 0, nullptr, "halfDone"), 0);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(refhost::liveArrays(), live);  // destroyed at once, not left to the call's end
    EXPECT_EQ(refhost::lastError(), "Half done.");
    EXPECT_EQ(refhost::trapFlag(), 1);  // the caller's flag is as it set it
  });
  EXPECT_FALSE(outcome.failed);
  refhost::test::expectNothingReclaimed(outcome);
}

TEST_F(MatlabCallTest, AFailingFunctionWithoutTheTrapEndsTheMexCall) {
  ScopedFunction function("halfDone", halfDone);
  bool continued = false;
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    // The slots may stay uninitialised, since the call does not return and nothing reads them.
    mxArray* results[2];
    mexCallMATLAB(2, results, 0, nullptr, "halfDone");
    continued = true;
  });
  EXPECT_FALSE(continued);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "Half done.");
  // The two partial results were destroyed when the function failed, so the frame finds nothing
  // left to reclaim.
  EXPECT_EQ(outcome.reclaimedArrays, 0);
}

TEST_F(MatlabCallTest, AnUnknownNameFailsAsUndefinedAndSetsLasterr) {
  refhost::runMexCall([] {
    mexSetTrapFlag(1);
    mxArray* result = nullptr;
    EXPECT_EQ(mexCallMATLAB(1, &result, 0, nullptr, "noSuchFunction") != 0, true);
    EXPECT_EQ(result, nullptr);
    // From here a failure would end the call. lasterr is expected to succeed, and it must still
    // report the error trapped before it.
    mexSetTrapFlag(0);
    mxArray* message = nullptr;
    // Inside a lambda a fatal check returns from the lambda only; the test itself goes on after
    // runMexCall.
    ASSERT_EQ(mexCallMATLAB(1, &message, 0, nullptr, "lasterr"), 0);
    EXPECT_EQ(textOf(message), "Undefined function or variable 'noSuchFunction'.");
    mxDestroyArray(message);
  });
  // The same unknown name without the trap: the text that lasterr gave above now arrives as the
  // error of the call.
  refhost::CallOutcome untrapped = refhost::runMexCall(
      [] { mexCallMATLAB(0, nullptr, 0, nullptr, "noSuchFunction"); });
  EXPECT_TRUE(untrapped.failed);
  EXPECT_EQ(untrapped.error, "Undefined function or variable 'noSuchFunction'.");
}

TEST_F(MatlabCallTest, ResultsAreTheCallersAndAnUnsetSlotStaysNull) {
  ScopedFunction function("firstOnly", [](int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    // With an argument the function hands back an array that it does not own. The host must copy
    // it, or the caller would hold the same array twice and destroy it twice.
    plhs[0] = nrhs > 0 ? prhs[0] : mxCreateDoubleScalar(9);  // answers its own argument
    mxCreateDoubleScalar(0);  // MATLAB's own temporary, not the caller's leak
  });
  mxArray* argument = mxCreateDoubleScalar(4);
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    // The function leaves the second slot unset. Starting from a non-null value shows that the
    // host writes null there and does not merely leave the slot as it was.
    mxArray* results[2] = {argument, argument};  // stale values are overwritten
    ASSERT_EQ(mexCallMATLAB(2, results, 1, &argument, "firstOnly"), 0);
    ASSERT_NE(results[0], nullptr);
    EXPECT_NE(results[0], argument);  // a result is a new array even when the function reused one
    EXPECT_EQ(mxGetScalar(results[0]), 4.0);
    EXPECT_EQ(results[1], nullptr);
    mxDestroyArray(results[0]);
    // The function writes its first slot even when no result is asked for, so the host must
    // provide one. Here it gets no argument and makes a new scalar, which the host must destroy,
    // or the check below would count it.
    EXPECT_EQ(mexCallMATLAB(0, nullptr, 0, nullptr, "firstOnly"), 0);  // an answer nobody takes
  });
  refhost::test::expectNothingReclaimed(outcome);
  EXPECT_EQ(mxGetScalar(argument), 4.0);
  mxDestroyArray(argument);
}

TEST_F(MatlabCallTest, AResultThatCannotBeHandedOnFailsTheCallAndLeavesNothing) {
  ScopedFunction function("echoSecond", [](int, mxArray* plhs[], int, mxArray* prhs[]) {
    plhs[0] = mxCreateDoubleScalar(1);
    plhs[1] = prhs[0];  // its argument: the caller gets a copy, which cannot be had
    // Set as the function's last step, after its own scalar exists, so the next allocation is the
    // one for the copy of the argument, made once the function has returned.
    refhost::failAllocationAt(1);
  });
  mxArray* argument = mxCreateDoubleScalar(2);
  int live = refhost::liveArrays();
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    mxArray* results[2];
    mexSetTrapFlag(1);
    // The first result could have been handed on, but the call fails as a whole: both slots are
    // null and the finished scalar is destroyed.
    EXPECT_NE(mexCallMATLAB(2, results, 1, &argument, "echoSecond"), 0);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(refhost::liveArrays(), live);
    EXPECT_EQ(refhost::lastError(), refhost::kOutOfMemoryMessage);
  });
  refhost::test::expectNothingReclaimed(outcome);
  // The argument was also in a result slot, yet cleaning up the results must not destroy it.
  EXPECT_EQ(mxGetScalar(argument), 2.0);
  mxDestroyArray(argument);
}

TEST_F(MatlabCallTest, AFunctionRunsUntrappedAndItsCallersFlagComesBack) {
  // Starts at a value the flag is not given here, so the 0 found at the end proves that the
  // function ran.
  int flagInside = -1;
  ScopedFunction function("probe", [&](int, mxArray*[], int, mxArray*[]) {
    flagInside = refhost::trapFlag();
    // The function starts with the flag at 0 although its caller set 1. This failure therefore
    // ends the function, and the outer call, which is trapped, answers non-zero.
    mexCallMATLAB(0, nullptr, 0, nullptr, "noSuchFunction");  // ends the function
  });
  refhost::runMexCall([] {
    mexSetTrapFlag(1);
    EXPECT_NE(mexCallMATLAB(0, nullptr, 0, nullptr, "probe"), 0);
    EXPECT_EQ(refhost::trapFlag(), 1);
  });
  EXPECT_EQ(flagInside, 0);
  // The message is that of the inner failure, passed on unchanged through the function that it
  // ended.
  EXPECT_EQ(refhost::lastError(), "Undefined function or variable 'noSuchFunction'.");
}

}  // namespace
