// The bridge tests' fixture: the bridge's state as at load, MEX calls entered like mexFunction
// (under the trap scope), and the message a trapped raise left. A leaked array or allocation
// fails the test. Only the bridge's own state is reset, so the program needs nothing of the
// module beyond bridge/.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/sfc_mex.h"
#include "tests/support/host_test.h"

namespace quarvelin::testing {

using refhost::test::ScopedFunction;
using refhost::test::dimsOf;
using refhost::test::textOf;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { freshState(); }

  void TearDown() override {
    refhost::failAllocationAt(0);
    freshState();
    EXPECT_EQ(refhost::liveArrays(), 0) << "arrays leaked by the test";
    EXPECT_EQ(refhost::liveAllocations(), 0) << "memory leaked by the test";
  }

  static void freshState() {
    host::mexSetTrapFlag(0);
    resetErrorTrapForLoad();
    refhost::clearCommandWindow();
    refhost::clearWarnings();
  }

  // Runs `body` as one MEX call entered like mexFunction (under the trap scope). A call that
  // returned normally must have left nothing for the host to reclaim.
  refhost::CallOutcome mexCall(const std::function<void()>& body) {
    return refhost::test::checkedMexCall([&] {
      TrapStateScope scope;
      body();
    });
  }

  // Runs `work` under an armed trap inside one MEX call: the message when a raise landed there,
  // nothing when the work returned. A host error ending the call fails the test.
  std::optional<std::string> raised(const std::function<void()>& work) {
    std::optional<std::string> message;
    refhost::CallOutcome outcome = mexCall([&] {
      if (runProtected(work) == kTrapErrorWithMessage) message = std::string(messageText());
    });
    EXPECT_FALSE(outcome.failed) << "the call ended with a host error: " << outcome.error;
    return message;
  }
};

}  // namespace quarvelin::testing
