// Reading the numbers of Stateflow's answers by the class of the array that carries them.
#include "sfunction/array_elements.h"

#include "bridge/element_access.h"
#include "bridge/integer_conversion.h"

namespace quarvelin {

double numericElement(const host::mxArray* array, std::size_t index) {
  if (array == nullptr || index >= host::mxGetNumberOfElements(array)) return 0.0;
  const void* data = host::mxGetData(array);
  if (data == nullptr) return 0.0;
  const host::mxClassID classId = host::mxGetClassID(array);
  // the import's element classes, and the two 64-bit ones a peer may answer with
  if (classId == host::mxINT64_CLASS)
    return static_cast<double>(static_cast<const std::int64_t*>(data)[index]);
  if (classId == host::mxUINT64_CLASS)
    return static_cast<double>(static_cast<const std::uint64_t*>(data)[index]);
  if (!isElementClass(classId)) return 0.0;
  return readArrayElement(classId, data, index);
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
