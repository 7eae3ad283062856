// Encoded struct arrays: the texts are decoded by MATLAB ("sf" with "mxDecode"), chunk by
// chunk, and merged into one struct array with the fields matched by position.
#include "bridge/encoded_array.h"

#include <cmath>

#include "bridge/error_trap.h"
#include "bridge/matlab_call.h"

namespace quarvelin {

namespace {

using host::mxArray;

// Destroys what the decode owns, then raises the internal-error text.
[[noreturn]] void failDecode(mxArray* decoded, mxArray* result, mxArray* decodeCommand) {
  if (decoded != nullptr) host::mxDestroyArray(decoded);
  if (result != nullptr) host::mxDestroyArray(result);
  host::mxDestroyArray(decodeCommand);
  raiseError("Stateflow Internal Error: \nError calling 'mxDecode' for encoded struct array.\n");
}

}  // namespace

// Decodes ceil(count / chunkSize) texts, text c holding elements c*chunkSize on, into a new
// 1-by-count struct array (owned by the caller) with the fields of the first chunk; a field
// or element that a chunk lacks stays without a value. Null when count is 0 or less.
mxArray* decodeStructArray(const char* const* texts, int count, int chunkSize) {
  if (count <= 0) return nullptr;
  if (chunkSize <= 0) assertionFailed("false", kBridgeSourceName, __LINE__, nullptr);
  const int chunks = static_cast<int>(std::ceil(static_cast<double>(count) / chunkSize));

  mxArray* decodeCommand = host::mxCreateString("mxDecode");
  mxArray* result = nullptr;
  for (int c = 0; c < chunks; ++c) {
    // decode one chunk
    mxArray* arguments[2] = {decodeCommand, host::mxCreateString(texts[c])};
    mxArray* decoded[1] = {nullptr};
    int status = callMatlabTrapped(1, decoded, 2, arguments, "sf");
    host::mxDestroyArray(arguments[1]);
    if (status != 0 || decoded[0] == nullptr || !host::mxIsStruct(decoded[0])) {
      failDecode(decoded[0], result, decodeCommand);
    }
    mxArray* chunk = decoded[0];

    // the first chunk gives the fields, in its order
    if (c == 0) {
      result = host::mxCreateStructMatrix(1, static_cast<host::mwSize>(count), 0, nullptr);
      const int fieldCount = host::mxGetNumberOfFields(chunk);
      for (int f = 0; f < fieldCount; ++f) {
        if (host::mxAddField(result, host::mxGetFieldNameByNumber(chunk, f)) < 0) {
          failDecode(chunk, result, decodeCommand);
        }
      }
    }

    // copy its elements, field by position; never past the chunk's own elements or fields
    const long long first = static_cast<long long>(c) * chunkSize;
    const long long end = first + chunkSize < count ? first + chunkSize : count;
    const int resultFields = host::mxGetNumberOfFields(result);
    const int chunkFields = host::mxGetNumberOfFields(chunk);
    const std::size_t chunkElements = host::mxGetNumberOfElements(chunk);
    for (long long k = first; k < end; ++k) {
      const auto element = static_cast<std::size_t>(k - first);
      if (element >= chunkElements) break;
      for (int f = 0; f < resultFields && f < chunkFields; ++f) {
        mxArray* value = host::mxGetFieldByNumber(chunk, element, f);
        if (value != nullptr) {
          host::mxSetFieldByNumber(result, static_cast<host::mwIndex>(k), f,
                                   host::mxDuplicateArray(value));
        }
      }
    }
    host::mxDestroyArray(chunk);
  }
  host::mxDestroyArray(decodeCommand);
  return result;
}

}  // namespace quarvelin
