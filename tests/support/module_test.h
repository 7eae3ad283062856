// Test support for the module as a whole: a fixture that starts every test from a freshly loaded
// module with the host's MATLAB functions and debugger as at start, and MATLAB-level calls of
// mexFunction whose results the test owns. Header-only.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "bridge/error_trap.h"
#include "simhost/reference_block.h"
#include "tests/support/host_test.h"

namespace refhost::test {

// The results of one MATLAB-level call of mexFunction; destroys them when it goes.
class CommandResult {
 public:
  CommandResult() = default;
  CommandResult(const CommandResult&) = delete;
  CommandResult& operator=(const CommandResult&) = delete;
  CommandResult(CommandResult&& other) noexcept
      : outcome(other.outcome), results(std::move(other.results)) {
    other.results.clear();
  }
  ~CommandResult() {
    for (host::mxArray* result : results)
      if (result != nullptr) host::mxDestroyArray(result);
  }

  host::mxArray* result(std::size_t k = 0) const { return k < results.size() ? results[k] : nullptr; }

  CallOutcome outcome;
  std::vector<host::mxArray*> results;
};

// One MATLAB-level call: `arguments` (taken over and destroyed here) as prhs, `nlhs` results
// offered (at least one slot, as MATLAB does). A call that returned normally must have left
// nothing for the host to reclaim.
inline CommandResult callModule(std::initializer_list<host::mxArray*> arguments, int nlhs = 1) {
  std::vector<host::mxArray*> inputs(arguments);
  std::vector<const host::mxArray*> prhs(inputs.begin(), inputs.end());
  CommandResult answer;
  answer.results.assign(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
  answer.outcome = callMexFunction(nlhs, answer.results.data(), static_cast<int>(prhs.size()),
                                   prhs.empty() ? nullptr : prhs.data());
  if (!answer.outcome.failed) expectNothingReclaimed(answer.outcome);
  for (host::mxArray* input : inputs) host::mxDestroyArray(input);
  return answer;
}

// A double scalar argument (owned by the caller).
inline host::mxArray* number(double value) { return host::mxCreateDoubleScalar(value); }

// Runs `work` as one MEX call, entered as mexFunction enters, under an armed trap: the message
// of a raise that landed there, "" when the work returned.
inline std::string trappedMessage(const std::function<void()>& work) {
  std::string message;
  inMexCall([&] {
    quarvelin::TrapStateScope call;
    if (quarvelin::runProtected(work) == quarvelin::kTrapErrorWithMessage)
      message = quarvelin::messageText();
  });
  return message;
}

// The block's call of `flag`, which must not leave anything for the host to reclaim when it
// returned normally.
inline Block::Outcome callBlock(Block& block, double flag) {
  Block::Outcome outcome = block.call(flag);
  if (!outcome.failed) {
    EXPECT_EQ(outcome.reclaimedArrays, 0) << "arrays left behind by flag " << flag;
    EXPECT_EQ(outcome.reclaimedAllocations, 0) << "memory left behind by flag " << flag;
  }
  return outcome;
}

}  // namespace refhost::test

// Tests of the module through its entry and its services: a freshly loaded module, the host's
// MATLAB functions "sf" and "sfprivate" and its debugger as at start; nothing may leak.
class ModuleTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    refhost::registerSimulationFunctions();
    refhost::resetSimulationFunctionAnswers();
    refhost::resetDebugger();
  }
  void TearDown() override {
    refhost::failAllocationAt(0);
    refhost::resetSimulationFunctionAnswers();
    refhost::resetDebugger();
    HostTest::TearDown();
  }
};
