// Export: new MATLAB arrays from C data of a given element type, shape and layout.
#include "bridge/export.h"

#include <array>

#include "bridge/element_access.h"
#include "bridge/error_trap.h"
#include "bridge/import.h"
#include "bridge/import_checks.h"

namespace quarvelin {

namespace {

using host::mxArray;
using host::mxClassID;

// A new array of `classId` with the export's shape rule (none: 1-by-1, one size n: n-by-1).
// Only numeric classes can be complex.
mxArray* createShaped(mxClassID classId, std::span<const std::uint32_t> dims, bool complex) {
  std::array<host::mwSize, kMaxDimensions> sizes{};
  std::size_t count = dims.size();
  for (std::size_t d = 0; d < count; ++d) sizes[d] = dims[d];
  if (count < 2) {
    sizes[0] = count == 0 ? 1 : sizes[0];
    sizes[1] = 1;
    count = 2;
  }
  const auto ndim = static_cast<host::mwSize>(count);
  switch (classId) {
    case host::mxCHAR_CLASS: return host::mxCreateCharArray(ndim, sizes.data());
    case host::mxSTRUCT_CLASS: return host::mxCreateStructArray(ndim, sizes.data(), 0, nullptr);
    case host::mxLOGICAL_CLASS:
      return host::mxCreateNumericArray(ndim, sizes.data(), classId, host::mxREAL);
    default:
      return host::mxCreateNumericArray(ndim, sizes.data(), classId,
                                        complex ? host::mxCOMPLEX : host::mxREAL);
  }
}

}  // namespace

// A new array (owned by the caller) holding the C data at `source`: type code `type`, real or
// (real, imaginary) pairs, `layout` of the C data, sizes `dims`. Type 15 gives a 1-by-N char
// row of the first N bytes. A failure destroys the new array before it raises.
mxArray* exportValue(const char* name, const void* source, int type, Complexity complexity,
                     int layout, std::span<const std::uint32_t> dims) {
  const bool complex = complexity != Complexity::kReal;
  if (dims.size() > static_cast<std::size_t>(kMaxDimensions)) {
    raiseError("'%s': Array with number of dimensions greater than %d is not supported.\n", name,
               kMaxDimensions);
  }
  std::size_t count = 1;
  for (std::uint32_t size : dims) count *= size;

  if (type == kTypeText) {
    return host::mxCreateStringFromNChars(static_cast<const char*>(source),
                                          static_cast<host::mwSize>(count));
  }

  const mxClassID classId = classOfElementType(type);
  if (classId == host::mxUNKNOWN_CLASS) assertionFailed("0", kBridgeSourceName, __LINE__, nullptr);
  mxArray* array = createShaped(classId, dims, complex);
  if (count == 0) return array;

  if (cElementWidth(type) == 0) {
    host::mxDestroyArray(array);
    assertionFailed("0", kBridgeSourceName, __LINE__, nullptr);
  }
  if (!isElementClass(classId)) {
    destroyAndRaise(array, "Unsupported class type %s for %s", classNameForMessage(classId), name);
  }

  // a complex source holds pairs; char and logical arrays keep only the real parts
  void* realPart = host::mxGetData(array);
  void* imaginaryPart = host::mxIsComplex(array) ? host::mxGetImagData(array) : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = positionMap(i, layout, dims);
    const std::size_t element = complex ? 2 * i : i;
    storeArrayElement(classId, realPart, index, readCElement(type, source, element));
    if (imaginaryPart != nullptr) {
      storeArrayElement(classId, imaginaryPart, index, readCElement(type, source, element + 1));
    }
  }
  return array;
}

}  // namespace quarvelin
