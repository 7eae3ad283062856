// Calling MATLAB functions by name: the trapped call, the typed call and the double conversion.
#include "bridge/matlab_call.h"

#include <cstdint>

#include "bridge/element_access.h"
#include "bridge/error_trap.h"

namespace quarvelin {

namespace {

// Switches the trap flag on for one call and back to the state it found, also when a host's
// exception passes.
class TrapFlagOn {
 public:
  TrapFlagOn() : previous_(trapFlag()) { setTrapFlag(1); }
  ~TrapFlagOn() { setTrapFlag(previous_); }
  TrapFlagOn(const TrapFlagOn&) = delete;
  TrapFlagOn& operator=(const TrapFlagOn&) = delete;

 private:
  int previous_;
};

void clearResults(int nlhs, host::mxArray* results[]) {
  for (int i = 0; i < nlhs; ++i) results[i] = nullptr;
}

// The failure message: prefix + MATLAB's last error text, or the fallback naming the function.
void composeCallFailure(const char* functionName) {
  host::mxArray* lastError = nullptr;
  host::mexCallMATLAB(1, &lastError, 0, nullptr, "lasterr");
  char* text = lastError != nullptr ? host::mxArrayToString(lastError) : nullptr;
  composeMessage("%s", text != nullptr ? text : "");
  if (text != nullptr) host::mxFree(text);
  if (lastError != nullptr) host::mxDestroyArray(lastError);
  if (messageText()[0] == '\0') {
    composeMessage("Error calling MATLAB function '%s'.", functionName);
  }
}

}  // namespace

// Calls `functionName` with the trap flag on; every result slot is null before the call and
// again after a failure. On failure the message buffer holds the composed message; the call
// itself never raises. Answers MATLAB's status (0 = success).
int callMatlabTrapped(int nlhs, host::mxArray* results[], int nrhs, host::mxArray* arguments[],
                      const char* functionName) {
  clearResults(nlhs, results);
  int status;
  {
    TrapFlagOn trapped;
    status = host::mexCallMATLAB(nlhs, results, nrhs, arguments, functionName);
  }
  if (status == 0) return 0;
  clearResults(nlhs, results);
  composeCallFailure(functionName);
  return status;
}

namespace {

// The inputs and result slots of one typed call, in host memory; destroyed by their owner.
struct TypedCallLists {
  host::mxArray** inputs = nullptr;
  int inputCount = 0;  // inputs built so far
  host::mxArray** results = nullptr;
  int resultCount = 0;
};

void destroyArrays(host::mxArray** arrays, int count) {
  if (arrays == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (arrays[i] != nullptr) host::mxDestroyArray(arrays[i]);
    arrays[i] = nullptr;
  }
}

// Destroys every array of the call: built inputs, results, and the tag-14 arrays of inputs not
// yet built (from `firstUnbuilt` on), then frees the lists.
void destroyCall(TypedCallLists& lists, const TypedArgument* arguments, int argumentCount,
                 int firstUnbuilt) {
  destroyArrays(lists.results, lists.resultCount);
  destroyArrays(lists.inputs, lists.inputCount);
  for (int i = firstUnbuilt; i < argumentCount; ++i) {
    if (arguments[i].tag == kTagArray && arguments[i].array != nullptr) {
      host::mxDestroyArray(arguments[i].array);
    }
  }
  if (lists.results != nullptr) host::mxFree(lists.results);
  if (lists.inputs != nullptr) host::mxFree(lists.inputs);
  lists = TypedCallLists{};
}

template <class T>
host::mxArray* numericScalar(host::mxClassID classId, T value) {
  host::mxArray* array = host::mxCreateNumericMatrix(1, 1, classId, host::mxREAL);
  *static_cast<T*>(host::mxGetData(array)) = value;
  return array;
}

// The input built for one tagged argument, or null for an unknown tag.
host::mxArray* buildInput(const TypedArgument& argument) {
  auto lowByte = static_cast<std::uint8_t>(argument.integer & 0xFF);
  auto low16 = static_cast<std::uint16_t>(argument.integer & 0xFFFF);
  auto low32 = static_cast<std::uint32_t>(argument.integer & 0xFFFFFFFF);
  switch (argument.tag) {
    case kTagLogical: return host::mxCreateLogicalScalar(lowByte != 0);
    case kTagChar: {
      const host::mwSize dims[2] = {1, 1};
      host::mxArray* array = host::mxCreateCharArray(2, dims);
      *static_cast<host::mxChar*>(host::mxGetData(array)) = static_cast<host::mxChar>(lowByte);
      return array;
    }
    case kTagDouble: return host::mxCreateDoubleScalar(argument.number);
    case kTagSingle: return numericScalar(host::mxSINGLE_CLASS, toSingle(argument.number));
    case kTagInt8: return numericScalar(host::mxINT8_CLASS, static_cast<std::int8_t>(lowByte));
    case kTagUint8: return numericScalar(host::mxUINT8_CLASS, lowByte);
    case kTagInt16: return numericScalar(host::mxINT16_CLASS, static_cast<std::int16_t>(low16));
    case kTagUint16: return numericScalar(host::mxUINT16_CLASS, low16);
    case kTagInt32: return numericScalar(host::mxINT32_CLASS, static_cast<std::int32_t>(low32));
    case kTagUint32: return numericScalar(host::mxUINT32_CLASS, low32);
    case kTagArray: return argument.array;
    case kTagText: return host::mxCreateString(argument.text != nullptr ? argument.text : "");
    default: return nullptr;
  }
}

// A zeroed list of `count` array handles in host memory (room for one at least); null when
// memory cannot be had.
host::mxArray** newArrayList(int count) {
  void* list = host::mxCalloc(count > 0 ? count : 1, sizeof(host::mxArray*));
  return static_cast<host::mxArray**>(list);
}

bool isKnownTag(int tag) {
  return tag == kTagLogical || tag == kTagChar || (tag >= kTagDouble && tag <= kTagText);
}

}  // namespace

// Builds the inputs from their tags, calls `functionName` trapped and hands the results on:
// with nlhs 1 the answer (owned by the caller); with nlhs of 2 or more each slot in turn has
// its old array destroyed and receives its result. A failure destroys every input (tag-14
// arrays included) and every result, then raises.
host::mxArray* callMatlabTyped(const char* functionName, int nlhs,
                               std::initializer_list<TypedArgument> inputs,
                               std::initializer_list<host::mxArray**> resultSlots) {
  const TypedArgument* arguments = inputs.begin();
  const int nrhs = static_cast<int>(inputs.size());
  TypedCallLists lists;

  // a call that cannot hand its results anywhere is a fault of the caller
  if (nlhs < 0 || (nlhs >= 2 && resultSlots.size() < static_cast<std::size_t>(nlhs))) {
    destroyCall(lists, arguments, nrhs, 0);
    assertionFailed("false", kBridgeSourceName, __LINE__, nullptr);
  }

  // the input list
  lists.inputs = newArrayList(nrhs);
  if (lists.inputs == nullptr) {
    destroyCall(lists, arguments, nrhs, 0);
    raiseError();
  }
  for (int i = 0; i < nrhs; ++i) {
    if (!isKnownTag(arguments[i].tag)) {
      destroyCall(lists, arguments, nrhs, i);
      assertionFailed("false", kBridgeSourceName, __LINE__, nullptr);
    }
    lists.inputs[i] = buildInput(arguments[i]);
    lists.inputCount = i + 1;
  }

  // the result slots
  lists.results = newArrayList(nlhs);
  if (lists.results == nullptr) {
    destroyCall(lists, arguments, nrhs, nrhs);
    raiseError();
  }
  lists.resultCount = nlhs;

  if (callMatlabTrapped(nlhs, lists.results, nrhs, lists.inputs, functionName) != 0) {
    destroyCall(lists, arguments, nrhs, nrhs);
    raiseAfterCallFailure();
  }
  for (int i = 0; i < nlhs; ++i) {
    if (lists.results[i] == nullptr) {
      destroyCall(lists, arguments, nrhs, nrhs);
      raiseError("MATLAB function '%s' returned NULL.\n", functionName);
    }
  }

  // hand the results on
  host::mxArray* answer = nullptr;
  if (nlhs == 1) {
    answer = lists.results[0];
    lists.results[0] = nullptr;
  } else if (nlhs >= 2) {
    const auto slots = resultSlots.begin();
    for (int i = 0; i < nlhs; ++i) {
      host::mxArray** slot = slots[i];
      if (slot == nullptr) continue;  // no slot given: the result stays in the list, destroyed
      if (*slot != nullptr) host::mxDestroyArray(*slot);
      *slot = lists.results[i];
      lists.results[i] = nullptr;
    }
  }
  destroyCall(lists, arguments, nrhs, nrhs);
  return answer;
}

// MATLAB's "double" of `array`, which is consumed; null when the call failed.
host::mxArray* convertToDouble(host::mxArray* array) {
  host::mxArray* result[1] = {nullptr};
  host::mxArray* arguments[1] = {array};
  callMatlabTrapped(1, result, 1, arguments, "double");
  if (array != nullptr) host::mxDestroyArray(array);
  return result[0];
}

}  // namespace quarvelin
