// Test support on the reference host: fixtures that fail on a leaked array or allocation, the
// helpers that run code as one MEX call, and small helpers to make and read arrays. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"

namespace refhost::test {

// A new 1-by-n char row of UTF-8 `text` (owned by the caller).
inline host::mxArray* charRow(const std::string& text) { return host::mxCreateString(text.c_str()); }

// A new 1-by-n double row (owned by the caller).
inline host::mxArray* doubleRow(const std::vector<double>& values) {
  host::mxArray* row = host::mxCreateDoubleMatrix(1, values.size(), host::mxREAL);
  if (!values.empty()) std::memcpy(host::mxGetPr(row), values.data(), values.size() * sizeof(double));
  return row;
}
inline host::mxArray* doubleRow(std::initializer_list<double> values) {
  return doubleRow(std::vector<double>(values));
}

// The UTF-8 text of a char array; "" for null or any other array.
inline std::string textOf(const host::mxArray* array) {
  char* text = host::mxArrayToString(array);
  if (text == nullptr) return "";
  std::string copy = text;
  host::mxFree(text);
  return copy;
}

// The real parts of a double array, column-major; empty for any other array.
inline std::vector<double> doublesOf(const host::mxArray* array) {
  const double* data = host::mxGetPr(array);
  if (data == nullptr) return {};
  return std::vector<double>(data, data + host::mxGetNumberOfElements(array));
}

// The sizes of an array.
inline std::vector<std::size_t> dimsOf(const host::mxArray* array) {
  const host::mwSize* dims = host::mxGetDimensions(array);
  return std::vector<std::size_t>(dims, dims + host::mxGetNumberOfDimensions(array));
}

// Whether two arrays hold the same value: class, sizes, complexity, sparseness, elements,
// fields in order, cells, object values; the answer says where they differ.
inline ::testing::AssertionResult sameArray(const host::mxArray* expected,
                                            const host::mxArray* actual,
                                            const std::string& where = "value") {
  if (expected == nullptr || actual == nullptr) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << (expected ? "expected an array, got null"
                                                                       : "expected null, got an array");
  }
  if (std::strcmp(host::mxGetClassName(expected), host::mxGetClassName(actual)) != 0) {
    return ::testing::AssertionFailure() << where << ": class " << host::mxGetClassName(actual)
                                         << ", expected " << host::mxGetClassName(expected);
  }
  if (dimsOf(expected) != dimsOf(actual)) {
    return ::testing::AssertionFailure() << where << ": sizes differ";
  }
  if (host::mxIsComplex(expected) != host::mxIsComplex(actual) ||
      host::mxIsSparse(expected) != host::mxIsSparse(actual)) {
    return ::testing::AssertionFailure() << where << ": complexity or sparseness differs";
  }
  std::size_t count = host::mxGetNumberOfElements(expected);
  if (host::mxIsStruct(expected)) {
    int fields = host::mxGetNumberOfFields(expected);
    if (fields != host::mxGetNumberOfFields(actual)) {
      return ::testing::AssertionFailure() << where << ": number of fields differs";
    }
    for (int f = 0; f < fields; ++f) {
      std::string name = host::mxGetFieldNameByNumber(expected, f);
      if (name != host::mxGetFieldNameByNumber(actual, f)) {
        return ::testing::AssertionFailure() << where << ": field " << f << " is "
                                             << host::mxGetFieldNameByNumber(actual, f)
                                             << ", expected " << name;
      }
      for (std::size_t e = 0; e < count; ++e) {
        auto same = sameArray(host::mxGetFieldByNumber(expected, e, f),
                              host::mxGetFieldByNumber(actual, e, f),
                              where + "(" + std::to_string(e + 1) + ")." + name);
        if (!same) return same;
      }
    }
    return ::testing::AssertionSuccess();
  }
  if (host::mxIsCell(expected)) {
    for (std::size_t e = 0; e < count; ++e) {
      auto same = sameArray(host::mxGetCell(expected, e), host::mxGetCell(actual, e),
                            where + "{" + std::to_string(e + 1) + "}");
      if (!same) return same;
    }
    return ::testing::AssertionSuccess();
  }
  if (host::mxGetClassID(expected) == host::mxOBJECT_CLASS) {
    if (host::emlrtIsEnumR2009a(expected) != host::emlrtIsEnumR2009a(actual)) {
      return ::testing::AssertionFailure() << where << ": one is an enumeration, one is not";
    }
    return sameArray(objectValue(expected), objectValue(actual), where + " (object value)");
  }
  if (host::mxGetClassID(expected) == host::mxFUNCTION_CLASS) {
    if (functionHandleName(expected) == functionHandleName(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": function handles differ";
  }
  std::size_t bytes = count * host::mxGetElementSize(expected);
  if (bytes != 0 && std::memcmp(host::mxGetData(expected), host::mxGetData(actual), bytes) != 0) {
    return ::testing::AssertionFailure() << where << ": elements differ";
  }
  if (bytes != 0 && host::mxIsComplex(expected) &&
      std::memcmp(host::mxGetImagData(expected), host::mxGetImagData(actual), bytes) != 0) {
    return ::testing::AssertionFailure() << where << ": imaginary parts differ";
  }
  return ::testing::AssertionSuccess();
}

// A call that returned normally reclaimed nothing: the module forgot no array or memory.
inline void expectNothingReclaimed(const CallOutcome& outcome) {
  EXPECT_EQ(outcome.reclaimedArrays, 0) << "arrays left behind by the call";
  EXPECT_EQ(outcome.reclaimedAllocations, 0) << "memory left behind by the call";
}

// Runs `body` as one MEX call; a call that returned normally must have left nothing for the
// host to reclaim. Answers how the call ended.
inline CallOutcome checkedMexCall(const std::function<void()>& body) {
  CallOutcome outcome = runMexCall(body);
  if (!outcome.failed) expectNothingReclaimed(outcome);
  return outcome;
}

// Runs `body` as one MEX call that must return normally and leave nothing behind.
inline void inMexCall(const std::function<void()>& body) {
  CallOutcome outcome = checkedMexCall(body);
  EXPECT_FALSE(outcome.failed) << "the call ended with a host error: " << outcome.error;
}

// Registers a MATLAB function for the life of the object; puts back what was there before.
class ScopedFunction {
 public:
  ScopedFunction(std::string name, MatlabFunction function)
      : name_(std::move(name)), previous_(registeredFunction(name_)) {
    registerFunction(name_, std::move(function));
  }
  ~ScopedFunction() {
    if (previous_) {
      registerFunction(name_, previous_);
    } else {
      unregisterFunction(name_);
    }
  }
  ScopedFunction(const ScopedFunction&) = delete;
  ScopedFunction& operator=(const ScopedFunction&) = delete;

 private:
  std::string name_;
  MatlabFunction previous_;
};

}  // namespace refhost::test

// Tests of the array services alone (no module): the live counts must be back where they
// were when the test started.
class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arraysAtStart_ = refhost::liveArrays();
    allocationsAtStart_ = refhost::liveAllocations();
  }
  void TearDown() override {
    refhost::failAllocationAt(0);
    EXPECT_EQ(refhost::liveArrays(), arraysAtStart_) << "arrays leaked by the test";
    EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart_) << "memory leaked by the test";
  }

 private:
  int arraysAtStart_ = 0;
  int allocationsAtStart_ = 0;
};

// Tests of the module on the reference host: a freshly loaded module before and after; after,
// no array and no allocation may be alive.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { refhost::reloadModule(); }
  void TearDown() override {
    refhost::reloadModule();
    EXPECT_EQ(refhost::liveArrays(), 0) << "arrays leaked by the test";
    EXPECT_EQ(refhost::liveAllocations(), 0) << "memory leaked by the test";
  }
};
