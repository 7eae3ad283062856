// A fresh load of the module and calls of its mexFunction as the host makes them.
#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::charRow;

// A global, because mexAtExit takes a plain function pointer, which cannot capture a local
// counter.
int atExitRuns = 0;
void countAtExit() { ++atExitRuns; }

using ModuleReloadTest = HostTest;

TEST_F(ModuleReloadTest, ReloadRunsTheAtExitFunctionOnceAndClearsTheHostsModuleState) {
  void* kept = nullptr;
  // Sets up the state that the reload has to clear. The trap flag must be on before the call of
  // "noSuchFunction": untrapped, that error would end the lambda and `kept` would stay null.
  refhost::runMexCall([&] {
    mexAtExit(countAtExit);
    mexLock();
    mexSetTrapFlag(1);
    mexWarnMsgTxt("careful");
    mxArray* text = charRow("shown");
    mxArray* arguments[1] = {text};
    mexCallMATLAB(0, nullptr, 1, arguments, "fprintf");
    mxDestroyArray(text);
    mexCallMATLAB(0, nullptr, 0, nullptr, "errordlg");
    mexCallMATLAB(0, nullptr, 0, nullptr, "noSuchFunction");
    kept = mxMalloc(4);
    // Without this the end of the MEX call would reclaim the memory, and the mxFree at the end of
    // the test would act on a dead pointer.
    mexMakeMemoryPersistent(kept);
  });
  // Armed after the MEX call, so that the allocations made there do not use it up. The loop below
  // makes six, enough to pass the fifth.
  refhost::failAllocationAt(5);
  // These assertions show that the state was really set; otherwise the checks after the reload
  // could pass without anything having been cleared.
  ASSERT_EQ(refhost::lockCount(), 1);
  ASSERT_EQ(refhost::trapFlag(), 1);
  ASSERT_FALSE(refhost::lastError().empty());
  ASSERT_FALSE(refhost::commandWindow().empty());
  ASSERT_FALSE(refhost::warnings().empty());
  ASSERT_FALSE(refhost::dialogs().empty());
  atExitRuns = 0;
  refhost::reloadModule();
  EXPECT_EQ(atExitRuns, 1);
  EXPECT_EQ(refhost::lockCount(), 0);
  EXPECT_EQ(refhost::trapFlag(), 0);
  EXPECT_EQ(refhost::lastError(), "");
  EXPECT_EQ(refhost::commandWindow(), "");
  EXPECT_TRUE(refhost::warnings().empty());
  EXPECT_TRUE(refhost::dialogs().empty());
  for (int i = 0; i < 6; ++i) {  // the injected failure is gone
    void* memory = mxMalloc(1);
    EXPECT_NE(memory, nullptr);
    mxFree(memory);
  }
  refhost::reloadModule();
  EXPECT_EQ(atExitRuns, 1);  // the at-exit function belonged to the load that ended
  mxFree(kept);  // persistent memory is not the host's to free at a reload
}

TEST_F(ModuleReloadTest, CallMexFunctionHandsResultsOnAndReclaimsAFailedCallsResults) {
  mxArray* command = charRow("sf_get_check_sum");
  const mxArray* prhs[1] = {command};
  mxArray* plhs[1] = {nullptr};
  refhost::CallOutcome outcome = refhost::callMexFunction(1, plhs, 1, prhs);
  EXPECT_FALSE(outcome.failed) << outcome.error;
  refhost::test::expectNothingReclaimed(outcome);
  ASSERT_NE(plhs[0], nullptr);
  EXPECT_EQ(mxGetNumberOfElements(plhs[0]), 4u);
  mxDestroyArray(plhs[0]);

  mxArray* unknown = charRow("nosuchcommand");
  prhs[0] = unknown;
  // The array was destroyed above, so the stale pointer is cleared; the null expected afterwards
  // then speaks for this call.
  plhs[0] = nullptr;
  outcome = refhost::callMexFunction(1, plhs, 1, prhs);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.error, "Unsuccessful command.");
  EXPECT_EQ(plhs[0], nullptr);
  mxDestroyArray(command);
  mxDestroyArray(unknown);
}

}  // namespace
