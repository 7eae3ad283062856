// Reading the numbers of Stateflow's answers by the class of the array that carries them.
#include "sfunction/array_elements.h"

#include "bridge/integer_conversion.h"

namespace quarvelin {
namespace {

template <class T>
double elementAs(const void* data, std::size_t index) {
  return static_cast<double>(static_cast<const T*>(data)[index]);
}

}  // namespace

double numericElement(const host::mxArray* array, std::size_t index) {
  if (array == nullptr || index >= host::mxGetNumberOfElements(array)) return 0.0;
  const void* data = host::mxGetData(array);
  if (data == nullptr) return 0.0;
  switch (host::mxGetClassID(array)) {
    case host::mxDOUBLE_CLASS:
      return elementAs<double>(data, index);
    case host::mxSINGLE_CLASS:
      return elementAs<float>(data, index);
    case host::mxINT8_CLASS:
      return elementAs<std::int8_t>(data, index);
    case host::mxUINT8_CLASS:
      return elementAs<std::uint8_t>(data, index);
    case host::mxINT16_CLASS:
      return elementAs<std::int16_t>(data, index);
    case host::mxUINT16_CLASS:
      return elementAs<std::uint16_t>(data, index);
    case host::mxINT32_CLASS:
      return elementAs<std::int32_t>(data, index);
    case host::mxUINT32_CLASS:
      return elementAs<std::uint32_t>(data, index);
    case host::mxINT64_CLASS:
      return elementAs<std::int64_t>(data, index);
    case host::mxUINT64_CLASS:
      return elementAs<std::uint64_t>(data, index);
    case host::mxLOGICAL_CLASS:
      return static_cast<const std::uint8_t*>(data)[index] != 0 ? 1.0 : 0.0;
    case host::mxCHAR_CLASS:
      return elementAs<host::mxChar>(data, index);
    default:
      return 0.0;
  }
}

std::uint32_t uintElement(const host::mxArray* array, std::size_t index) {
  return toUint32(numericElement(array, index));
}

double numericField(const host::mxArray* structArray, std::size_t index, const char* name) {
  if (structArray == nullptr || !host::mxIsStruct(structArray)) return 0.0;
  return numericElement(host::mxGetField(structArray, static_cast<host::mwIndex>(index), name), 0);
}

std::uint32_t uintField(const host::mxArray* structArray, std::size_t index, const char* name) {
  return toUint32(numericField(structArray, index, name));
}

std::int32_t intField(const host::mxArray* structArray, std::size_t index, const char* name) {
  return toInt32(numericField(structArray, index, name));
}

}  // namespace quarvelin
