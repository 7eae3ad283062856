// The fixture of the reference block, debugger and host function tests: a clean debugger and
// clean answers per test, no array or allocation left behind, and calls made as MATLAB makes them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "tests/support/host_test.h"

namespace simhost_test {

class SimhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::resetDebugger();
    refhost::resetSimulationFunctionAnswers();
    refhost::registerSimulationFunctions();
    arraysBefore_ = refhost::liveArrays();
    allocationsBefore_ = refhost::liveAllocations();
  }
  void TearDown() override {
    refhost::resetDebugger();
    refhost::resetSimulationFunctionAnswers();
    EXPECT_EQ(refhost::liveArrays(), arraysBefore_) << "an array leaked";
    EXPECT_EQ(refhost::liveAllocations(), allocationsBefore_) << "an allocation leaked";
  }

 private:
  int arraysBefore_ = 0;
  int allocationsBefore_ = 0;
};

// Runs `body` as one MEX call and expects it to end normally with nothing to reclaim.
using refhost::test::inMexCall;

// The text of a char array ("" for anything else).
inline std::string textOf(const host::mxArray* array) {
  if (!array || !host::mxIsChar(array)) return "";
  char* text = host::mxArrayToString(array);
  std::string result = text ? text : "";
  host::mxFree(text);
  return result;
}

// One trapped MATLAB call: the status, the results (owned by the caller) and lasterr.
struct MatlabAnswer {
  int status = 0;
  std::vector<host::mxArray*> results;
  std::string error;
  void release() {
    for (host::mxArray* result : results)
      if (result) host::mxDestroyArray(result);
    results.clear();
  }
};

// Calls `function` with `arguments` (destroyed afterwards) under the trap flag; must run
// inside a MEX call.
inline MatlabAnswer callMatlab(const char* function, int nlhs, std::vector<host::mxArray*> arguments) {
  MatlabAnswer answer;
  answer.results.assign(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
  host::mexSetTrapFlag(1);
  answer.status = host::mexCallMATLAB(nlhs, answer.results.data(), static_cast<int>(arguments.size()),
                                      arguments.data(), function);
  host::mexSetTrapFlag(0);
  if (answer.status != 0) answer.error = refhost::lastError();
  for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
  return answer;
}

inline host::mxArray* text(const std::string& value) { return host::mxCreateString(value.c_str()); }
inline host::mxArray* number(double value) { return host::mxCreateDoubleScalar(value); }

}  // namespace simhost_test
