// Calls into MATLAB: the trapped call's status and message composition, the typed call's tags,
// results and cleanup, and the double conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/bridge/bridge_test.h"

namespace quarvelin::testing {
namespace {

using MatlabCallTest = BridgeTest;

// A MATLAB function that answers nothing and fails with `text` as its error.
refhost::MatlabFunction failingWith(const std::string& text) {
  // The lambda holds its own copy of `text`, so the function stays usable after a temporary passed
  // as the argument is gone.
  return [text](int, host::mxArray*[], int, host::mxArray*[]) {
    refhost::matlabError("test:failed", text);
  };
}

// --- the trapped call

TEST_F(MatlabCallTest, UnknownFunctionGivesStatusAndMatlabsLastErrorText) {
  mexCall([] {
    host::mxArray* junk = host::mxCreateDoubleScalar(0);
    // Both slots start out non-null, so finding nulls afterwards proves that the failed call
    // cleared them.
    host::mxArray* results[2] = {junk, junk};
    int status = callMatlabTrapped(2, results, 0, nullptr, "no_such_function");
    EXPECT_NE(status, 0);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_STREQ(messageText(), "Undefined function or variable 'no_such_function'.");
    // Clearing a slot does not free what it pointed to, so `junk` still belongs to the test.
    host::mxDestroyArray(junk);
  });
}

TEST_F(MatlabCallTest, FailureMessageStartsWithThePrefix) {
  ScopedFunction failing("failing", failingWith("Index exceeds matrix dimensions."));
  mexCall([] {
    setErrorPrefix("Error evaluating data 'm2' in the parent workspace.\n");
    EXPECT_NE(callMatlabTrapped(0, nullptr, 0, nullptr, "failing"), 0);
    // The prefix and the last error are joined as they stand; the line break between them comes
    // from the prefix itself.
    EXPECT_STREQ(messageText(),
                 "Error evaluating data 'm2' in the parent workspace.\nIndex exceeds matrix "
                 "dimensions.");
  });
}

TEST_F(MatlabCallTest, EmptyLastErrorGivesThePrefixAloneOrTheFallback) {
  ScopedFunction quiet("quiet", failingWith(""));
  mexCall([] {
    setErrorPrefix("P: ");
    EXPECT_NE(callMatlabTrapped(0, nullptr, 0, nullptr, "quiet"), 0);
    EXPECT_STREQ(messageText(), "P: ");

    // The prefix set above would still apply, so it is emptied explicitly. With neither prefix nor
    // error text to show, the message names the function instead.
    setErrorPrefix("");
    EXPECT_NE(callMatlabTrapped(0, nullptr, 0, nullptr, "quiet"), 0);
    EXPECT_STREQ(messageText(), "Error calling MATLAB function 'quiet'.");
  });
}

TEST_F(MatlabCallTest, SuccessLeavesTheMessageAndRestoresTheTrapFlagItFound) {
  mexCall([] {
    // Both starting values are tried: a call that simply left the flag at a fixed value would pass
    // with one of them and fail with the other.
    for (int flag : {0, 1}) {
      setTrapFlag(flag);
      // Composed anew in each round, because the failing call at the end of a round replaces the
      // message.
      composeMessage("kept");
      host::mxArray* argument = host::mxCreateDoubleScalar(2);
      host::mxArray* result[1] = {nullptr};
      EXPECT_EQ(callMatlabTrapped(1, result, 1, &argument, "double"), 0);
      ASSERT_NE(result[0], nullptr);
      EXPECT_EQ(host::mxGetScalar(result[0]), 2.0);
      EXPECT_STREQ(messageText(), "kept");
      EXPECT_EQ(trapFlag(), flag);
      EXPECT_EQ(refhost::trapFlag(), flag);
      host::mxDestroyArray(result[0]);
      host::mxDestroyArray(argument);

      // The flag has to come back on the failure path as well as on success.
      EXPECT_NE(callMatlabTrapped(0, nullptr, 0, nullptr, "no_such_function"), 0);
      EXPECT_EQ(trapFlag(), flag);
      EXPECT_EQ(refhost::trapFlag(), flag);
    }
    // The last round leaves the flag at 1.
    setTrapFlag(0);
  });
}

// --- the typed call

struct SeenInput {
  host::mxClassID classId;
  // The first element as a double; for a text input this is the code of its first character.
  double value;
  std::string text;
  // Meant for comparing addresses only. The recorder does not own the array, which may be gone by
  // the time a test looks here.
  const host::mxArray* array;
};

// A MATLAB function that records its inputs and answers the doubles 1, 2, ... nlhs.
class RecordingFunction {
 public:
  // The registered function captures `this`, so the object must stay at one address for as long as
  // the override is in place.
  explicit RecordingFunction(std::string name)
      : override_(std::move(name), [this](int nlhs, host::mxArray* plhs[], int nrhs,
                                          host::mxArray* prhs[]) {
          // Only the latest call is kept; inputs do not pile up over several calls.
          seen.clear();
          for (int i = 0; i < nrhs; ++i) {
            const host::mxArray* input = prhs[i];
            seen.push_back({host::mxGetClassID(input), host::mxGetScalar(input),
                            host::mxIsChar(input) ? textOf(input) : "", input});
          }
          // When this is false the result slots are left untouched although the call itself
          // succeeds, which is the case MissingResultRaisesReturnedNull needs.
          if (answerResults) {
            for (int i = 0; i < nlhs; ++i) plhs[i] = host::mxCreateDoubleScalar(i + 1);
          }
        }) {}

  std::vector<SeenInput> seen;
  bool answerResults = true;

 private:
  // Declared last so that `seen` and `answerResults` exist before the function is registered and
  // are destroyed only after the override has gone.
  ScopedFunction override_;
};

TEST_F(MatlabCallTest, TypedCallBuildsEachTaggedInput) {
  RecordingFunction spy("spy");
  // Declared outside the lambda because its address is compared after the call; the array itself
  // is not read again.
  host::mxArray* given = nullptr;
  mexCall([&] {
    given = host::mxCreateDoubleScalar(42);
    // The integers are wider than their types, so the results show which low bits count. Logical
    // looks at the low byte: 0x102 gives 0x02, true, and 0x100 gives 0, false. Char also keeps one
    // byte: 0x141 becomes 0x41, 'A'. The byte 0xFF is -1 as int8 and 255 as uint8; 0x18000 keeps
    // 0x8000, which is -32768 as int16.
    callMatlabTyped("spy", 0,
                    {{.tag = kTagLogical, .integer = 0x102},
                     {.tag = kTagLogical, .integer = 0x100},
                     {.tag = kTagChar, .integer = 0x141},
                     {.tag = kTagDouble, .number = 2.5},
                     {.tag = kTagSingle, .number = 0.1},
                     {.tag = kTagInt8, .integer = 0x1FF},
                     {.tag = kTagUint8, .integer = 0x1FF},
                     {.tag = kTagInt16, .integer = 0x18000},
                     {.tag = kTagUint16, .integer = 0x1FFFF},
                     {.tag = kTagInt32, .integer = 0x1FFFFFFFF},
                     {.tag = kTagUint32, .integer = 0x1FFFFFFFF},
                     {.tag = kTagArray, .array = given},
                     {.tag = kTagText, .text = "text"}});
  });
  struct Expected {
    host::mxClassID classId;
    double value;
  };
  // One row for each input, in the order passed. 0.1f widens to about 0.10000000149, so the single
  // can be told from the double 0.1.
  const Expected expected[] = {
      {host::mxLOGICAL_CLASS, 1},         {host::mxLOGICAL_CLASS, 0},
      {host::mxCHAR_CLASS, 'A'},          {host::mxDOUBLE_CLASS, 2.5},
      {host::mxSINGLE_CLASS, 0.1f},       {host::mxINT8_CLASS, -1},
      {host::mxUINT8_CLASS, 255},         {host::mxINT16_CLASS, -32768},
      {host::mxUINT16_CLASS, 65535},      {host::mxINT32_CLASS, -1},
      {host::mxUINT32_CLASS, 4294967295.0}, {host::mxDOUBLE_CLASS, 42},
      {host::mxCHAR_CLASS, 't'},
  };
  // Fatal on a mismatch, since the checks below index `seen` by position.
  ASSERT_EQ(spy.seen.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(spy.seen[i].classId, expected[i].classId) << "input " << i;
    EXPECT_EQ(spy.seen[i].value, expected[i].value) << "input " << i;
  }
  EXPECT_NE(spy.seen[4].value, 0.1);  // a single, not a double
  // The same address: a tagged array is passed on as it is, not copied.
  EXPECT_EQ(spy.seen[11].array, given);
  EXPECT_EQ(spy.seen[12].text, "text");
}

TEST_F(MatlabCallTest, TypedCallHandsOneResultToTheCaller) {
  RecordingFunction spy("spy");
  mexCall([] {
    host::mxArray* result = callMatlabTyped("spy", 1, {{.tag = kTagDouble, .number = 3}});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host::mxGetScalar(result), 1.0);
    host::mxDestroyArray(result);
    // With no results asked for, null is the normal answer and raises nothing.
    EXPECT_EQ(callMatlabTyped("spy", 0, {}), nullptr);
  });
}

TEST_F(MatlabCallTest, TypedCallWithTwoResultsReplacesTheSlotsOldArrays) {
  RecordingFunction spy("spy");
  mexCall([] {
    // One slot holds an array to be replaced and the other is empty, so both starting states are
    // covered.
    host::mxArray* first = host::mxCreateDoubleScalar(-1);
    host::mxArray* second = nullptr;
    const int before = refhost::liveArrays();
    // Two results travel through the slots, which leaves the return value null.
    EXPECT_EQ(callMatlabTyped("spy", 2, {}, {&first, &second}), nullptr);
    EXPECT_EQ(refhost::liveArrays(), before + 1);  // the old one gone, two new ones
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host::mxGetScalar(first), 1.0);
    EXPECT_EQ(host::mxGetScalar(second), 2.0);
    host::mxDestroyArray(first);
    host::mxDestroyArray(second);
  });
}

TEST_F(MatlabCallTest, FailedTypedCallDestroysEveryInputAndRaisesAfterTheHook) {
  // Static because the hook is a lambda without captures and can reach no local of the test. It is
  // cleared first since its contents would survive into a repeated run.
  static std::vector<std::string> hookSaw;
  hookSaw.clear();
  ScopedFunction failing("failing", failingWith("Too many input arguments."));
  std::optional<std::string> message = raised([] {
    setCallFailureHook([](const char* text) { hookSaw.emplace_back(text); });
    setErrorPrefix("P: ");
    // The arrays are created in place, so the test keeps no pointer to them and only the call can
    // destroy them.
    callMatlabTyped("failing", 1,
                    {{.tag = kTagArray, .array = host::mxCreateDoubleMatrix(2, 2, host::mxREAL)},
                     {.tag = kTagText, .text = "id"},
                     {.tag = kTagArray, .array = host::mxCreateString("argument")},
                     {.tag = kTagDouble, .number = 1}});
  });
  EXPECT_EQ(message, "P: Too many input arguments.");
  // Equality with a one-element list also proves that the hook ran exactly once, with the prefix
  // already in the text.
  EXPECT_EQ(hookSaw, std::vector<std::string>{"P: Too many input arguments."});
}

TEST_F(MatlabCallTest, MissingResultRaisesReturnedNull) {
  RecordingFunction spy("spy");
  spy.answerResults = false;
  std::optional<std::string> message = raised([] {
    setErrorPrefix("P: ");
    callMatlabTyped("spy", 1, {{.tag = kTagArray, .array = host::mxCreateDoubleScalar(1)}});
  });
  EXPECT_EQ(message, "P: MATLAB function 'spy' returned NULL.\n");
}

TEST_F(MatlabCallTest, UnknownTagReachesTheAssertionAndDestroysTheInputs) {
  RecordingFunction spy("spy");
  std::optional<std::string> message = raised([] {
    // The unknown tag sits between two arrays, so cleanup has to cover the input before it and the
    // one after it.
    callMatlabTyped("spy", 0,
                    {{.tag = kTagArray, .array = host::mxCreateDoubleScalar(1)},
                     {.tag = 5, .integer = 1},
                     {.tag = kTagArray, .array = host::mxCreateDoubleScalar(2)}});
  });
  EXPECT_EQ(message, "false");
  // The bad tag stops the call before MATLAB is reached; no partial input list is passed on.
  EXPECT_TRUE(spy.seen.empty());
  // The number after "at line " changes whenever the asserting source is edited, so the text on
  // either side of it is searched for separately.
  EXPECT_NE(refhost::commandWindow().find("failed sf_assertion in sfc_mex at line "),
            std::string::npos);
  EXPECT_NE(refhost::commandWindow().find(":\n\tfalse\n"), std::string::npos);
}

TEST_F(MatlabCallTest, InputListThatCannotBeAllocatedRaisesAndDestroysTheArrays) {
  RecordingFunction spy("spy");
  std::optional<std::string> message = raised([] {
    host::mxArray* given = host::mxCreateDoubleScalar(1);
    // Armed only after `given` exists, so that its creation is not the allocation that fails.
    refhost::failAllocationAt(1);
    callMatlabTyped("spy", 0, {{.tag = kTagArray, .array = given}});
  });
  // Disarmed out here because the raised error leaves the lambda before its end.
  refhost::failAllocationAt(0);
  EXPECT_EQ(message, "Unknown MATLAB error encountered.");
  EXPECT_TRUE(spy.seen.empty());
}

// --- the double conversion

TEST_F(MatlabCallTest, ConvertToDoubleConsumesItsArgument) {
  mexCall([] {
    host::mxArray* value = host::mxCreateNumericMatrix(1, 1, host::mxINT8_CLASS, host::mxREAL);
    *static_cast<std::int8_t*>(host::mxGetData(value)) = -3;
    // `value` is used up by the call and must not be read or destroyed after this; the converted
    // array is the caller's to destroy.
    host::mxArray* converted = convertToDouble(value);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(host::mxGetClassID(converted), host::mxDOUBLE_CLASS);
    EXPECT_EQ(host::mxGetScalar(converted), -3.0);
    host::mxDestroyArray(converted);
  });
  // Overrides "double" only now, as the first half needs the working conversion. A failed
  // conversion gives null instead of raising.
  ScopedFunction failing("double", failingWith("Conversion to double is not possible."));
  mexCall([] { EXPECT_EQ(convertToDouble(host::mxCreateCellMatrix(1, 1)), nullptr); });
}

}  // namespace
}  // namespace quarvelin::testing
