// Calling MATLAB functions by name: the trapped call, the typed call and the double conversion.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/matrix.h"

namespace quarvelin {

// 0 on success. `results` receive new arrays (owned by the caller); `arguments` stay the
// caller's. On failure the message buffer holds prefix + MATLAB's last error text (or
// "Error calling MATLAB function '%s'."). Never raises.
int callMatlabTrapped(int nlhs, host::mxArray* results[], int nrhs, host::mxArray* arguments[],
                      const char* functionName);

// One tagged input of the typed call; the tag decides the input built (see TypedTag).
enum TypedTag : int {
  kTagLogical = 3,
  kTagChar = 4,
  kTagDouble = 6,
  kTagSingle = 7,
  kTagInt8 = 8,
  kTagUint8 = 9,
  kTagInt16 = 10,
  kTagUint16 = 11,
  kTagInt32 = 12,
  kTagUint32 = 13,
  kTagArray = 14,  // the array itself; the call takes it over
  kTagText = 15,
};

struct TypedArgument {
  int tag;
  std::int64_t integer = 0;
  double number = 0.0;
  host::mxArray* array = nullptr;
  const char* text = nullptr;
};

// Typed call. With nlhs 1 answers the result (owned by the caller); with nlhs of 2 or more
// the results go into `resultSlots` (their old arrays destroyed) and the answer is null.
// A failure destroys every input (tag-14 arrays included) and raises with the composed message.
host::mxArray* callMatlabTyped(const char* functionName, int nlhs,
                               std::initializer_list<TypedArgument> inputs,
                               std::initializer_list<host::mxArray**> resultSlots = {});

// MATLAB's "double" of `array` (consumed); null when the call failed.
host::mxArray* convertToDouble(host::mxArray* array);

}  // namespace quarvelin
