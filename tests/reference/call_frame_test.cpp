// MEX call frames: reclamation and its counts, persistence, results handed on, host errors,
// injected allocation failures.
#include "tests/support/host_test.h"

namespace {

using namespace host;

using CallFrameTest = ArrayTest;

// The counts cover only what is still alive and unowned when the call ends.
TEST_F(CallFrameTest, WhatACallForgetsIsReclaimedAndCounted) {
  int arrays = refhost::liveArrays();
  int allocations = refhost::liveAllocations();
  refhost::CallOutcome outcome = refhost::runMexCall([] {
    mxArray* cells = mxCreateCellMatrix(1, 1);
    mxSetCell(cells, 0, mxCreateDoubleScalar(1));  // goes with its container
    mxCreateString("forgotten");
    mxDestroyArray(mxCreateDoubleScalar(2));       // destroyed: not counted
    mxMalloc(16);
    mxFree(mxCalloc(2, 8));
    EXPECT_TRUE(refhost::insideMexCall());
  });
  EXPECT_FALSE(outcome.failed);
  // The cell array and the string. The scalar inside the cell array is reclaimed with it and not
  // counted again.
  EXPECT_EQ(outcome.reclaimedArrays, 2);
  // The mxMalloc block; the mxCalloc block was freed in time.
  EXPECT_EQ(outcome.reclaimedAllocations, 1);
  EXPECT_EQ(refhost::liveArrays(), arrays);
  EXPECT_EQ(refhost::liveAllocations(), allocations);
  EXPECT_FALSE(refhost::insideMexCall());
}

// The first call makes two values persistent, and the second uses and frees them. Neither call may
// report anything reclaimed: the values are exempt in the first and already gone at the end of the
// second.
TEST_F(CallFrameTest, PersistentValuesOutliveTheCallAndTestArraysAreNeverReclaimed) {
  mxArray* mine = mxCreateDoubleScalar(1);  // the test's own: made outside any call
  mxArray* kept = nullptr;
  void* memory = nullptr;
  refhost::CallOutcome first = refhost::runMexCall([&] {
    kept = mxCreateDoubleScalar(2);
    mexMakeArrayPersistent(kept);
    memory = mxMalloc(8);
    mexMakeMemoryPersistent(memory);
  });
  refhost::test::expectNothingReclaimed(first);
  refhost::CallOutcome second = refhost::runMexCall([&] {
    EXPECT_EQ(mxGetScalar(kept), 2.0);
    EXPECT_EQ(mxGetScalar(mine), 1.0);
    mxDestroyArray(kept);
    mxFree(memory);
  });
  refhost::test::expectNothingReclaimed(second);
  EXPECT_EQ(mxGetScalar(mine), 1.0);
  mxDestroyArray(mine);
}

// handToCaller moves an array one frame outwards. From the nested call it reaches the outer call,
// which must then free it or hand it on; from the outer call it reaches the test, which destroys
// it itself.
TEST_F(CallFrameTest, ResultsHandedToTheCallerSurviveNestedFrames) {
  mxArray* result = nullptr;
  refhost::CallOutcome outer = refhost::runMexCall([&] {
    mxArray* inner = nullptr;
    refhost::CallOutcome nested = refhost::runMexCall([&] {
      inner = mxCreateDoubleScalar(3);
      refhost::handToCaller(inner);
      mxCreateDoubleScalar(4);  // the nested call's own leak
    });
    EXPECT_EQ(nested.reclaimedArrays, 1);
    EXPECT_EQ(mxGetScalar(inner), 3.0);  // alive in the outer call, which forgets it
    result = mxCreateDoubleScalar(5);
    refhost::handToCaller(result);
  });
  EXPECT_EQ(outer.reclaimedArrays, 1);  // the nested call's result, forgotten by the outer one
  EXPECT_EQ(mxGetScalar(result), 5.0);
  mxDestroyArray(result);
}

// The error leaves the lambda as an exception, and runMexCall turns it into an outcome. The flag
// continued shows that nothing after the error ran.
TEST_F(CallFrameTest, ErrMsgTxtEndsTheCallWithItsTextAndSetsLasterr) {
  bool continued = false;
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    mxCreateDoubleScalar(1);
    mexErrMsgTxt("Unsuccessful command.");
    continued = true;
  });
  EXPECT_FALSE(continued);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "Unsuccessful command.");
  EXPECT_EQ(outcome.reclaimedArrays, 1);  // reclaiming is the host's normal work here
  EXPECT_EQ(refhost::lastError(), "Unsuccessful command.");
}

// Outside a MEX call no frame catches the error, so it arrives here, and code that knows only
// std::exception can handle it.
TEST_F(CallFrameTest, TheHostsErrorIsAStandardException) {
  try {
    mexErrMsgTxt("plain");
    FAIL() << "mexErrMsgTxt returned";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "plain");
  }
}

TEST_F(CallFrameTest, InjectedFailureMakesMemoryNullAndEndsTheCallOnAnArray) {
  // Restarts the count, so that the total below covers this test's allocations alone.
  refhost::resetAllocationCount();
  refhost::failAllocationAt(2);
  void* first = mxMalloc(4);  // allocation 1
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(mxCalloc(1, 4), nullptr);  // allocation 2 fails
  void* third = mxMalloc(4);           // one failure only
  EXPECT_NE(third, nullptr);
  mxFree(first);
  mxFree(third);
  // The attempt that failed is counted too: two successes and one failure make 3.
  EXPECT_EQ(refhost::allocationsSoFar(), 3);

  // arrays and memory count alike: the second allocation of the call is the array
  refhost::failAllocationAt(2);
  bool continued = false;
  refhost::CallOutcome outcome = refhost::runMexCall([&] {
    mxMalloc(8);
    // mxMalloc and mxCalloc answer a failure with null, but creating an array ends the call, so
    // the next line must not run.
    mxCreateDoubleMatrix(2, 2, mxREAL);
    continued = true;
  });
  EXPECT_FALSE(continued);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, refhost::kOutOfMemoryMessage);
  // The block from mxMalloc(8), which the error left without an owner.
  EXPECT_EQ(outcome.reclaimedAllocations, 1);

  // a duplicate that fails half-way leaves nothing behind
  const char* fields[] = {"a", "b"};
  mxArray* record = mxCreateStructMatrix(1, 1, 2, fields);
  mxSetField(record, 0, "a", mxCreateDoubleScalar(1));
  mxSetField(record, 0, "b", mxCreateDoubleScalar(2));
  int live = refhost::liveArrays();
  // A full copy needs three arrays, the struct and its two values, so the third allocation falls
  // within the copying. The unchanged live count then shows that the parts already made were
  // destroyed.
  refhost::failAllocationAt(3);
  EXPECT_THROW(mxDuplicateArray(record), refhost::MatlabError);
  EXPECT_EQ(refhost::liveArrays(), live);
  mxDestroyArray(record);
}

TEST_F(CallFrameTest, LocksCountUpAndDownButNotBelowZero) {
  // Locks may already be held when the test begins, so the counts are relative to this value.
  int start = refhost::lockCount();
  mexLock();
  mexLock();
  EXPECT_TRUE(mexIsLocked());
  EXPECT_EQ(refhost::lockCount(), start + 2);
  mexUnlock();
  mexUnlock();
  EXPECT_EQ(refhost::lockCount(), start);
  // Only from zero can one more unlock show that the count stops there.
  if (start == 0) {
    mexUnlock();
    EXPECT_EQ(refhost::lockCount(), 0);
    EXPECT_FALSE(mexIsLocked());
  }
}

}  // namespace
