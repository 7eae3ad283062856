// Struct and cell building and the slot operations that keep the ownership of arrays straight.
#include <array>

#include "bridge/error_trap.h"
#include "bridge/export.h"

namespace quarvelin {

using host::mxArray;

// A new struct array without fields (owned by the caller); sizes padded with 1 up to two
// dimensions, so one size n gives n-by-1.
mxArray* createStructArray(const char* name, std::span<const std::uint32_t> dims) {
  if (dims.size() > static_cast<std::size_t>(kMaxDimensions)) {
    raiseError("'%s': Array with number of dimensions greater than %d is not supported.\n", name,
               kMaxDimensions);
  }
  std::array<host::mwSize, kMaxDimensions> sizes{};
  std::size_t count = dims.size();
  for (std::size_t d = 0; d < count; ++d) sizes[d] = dims[d];
  for (; count < 2; ++count) sizes[count] = 1;
  return host::mxCreateStructArray(static_cast<host::mwSize>(count), sizes.data(), 0, nullptr);
}

// A new count-by-1 cell array (owned by the caller).
mxArray* createCellColumn(std::uint32_t count) { return host::mxCreateCellMatrix(count, 1); }

// Stores `value` at the 0-based `index`; the cell array owns it from then on.
void setCell(mxArray* cells, std::uint32_t index, mxArray* value) {
  host::mxSetCell(cells, index, value);
}

// The value at `index`, still owned by the cell array.
mxArray* getCell(const mxArray* cells, std::uint32_t index) {
  return host::mxGetCell(cells, index);
}

// Destroys the value field `fieldName` holds at element `index`; adds the field while element
// 0 is filled (and wherever it is still missing); stores a duplicate of `value` there and
// destroys `value`. A field that cannot be added raises "Cannot add field ..." after `value`
// is destroyed. Answers `structArray`.
mxArray* setStructField(mxArray* structArray, mxArray* value, const char* fieldName,
                        const char* structName, std::uint32_t index) {
  int field = host::mxGetFieldNumber(structArray, fieldName);
  if (field >= 0) {
    mxArray* old = host::mxGetFieldByNumber(structArray, index, field);
    if (old != nullptr) {
      host::mxSetFieldByNumber(structArray, index, field, nullptr);
      host::mxDestroyArray(old);
    }
  }
  if (index == 0 || field < 0) {
    field = host::mxAddField(structArray, fieldName);
    if (field < 0) {
      if (value != nullptr) host::mxDestroyArray(value);
      raiseError("Cannot add field %s to struct %s.\n", fieldName, structName);
    }
  }
  if (value != nullptr) {
    host::mxSetFieldByNumber(structArray, index, field, host::mxDuplicateArray(value));
    host::mxDestroyArray(value);
  }
  return structArray;
}

// The form in which a value is handed to an import: a reference that does not own `array`;
// null for null.
mxArray* makeReference(const mxArray* array) {
  return array != nullptr ? host::emlrtCreateReference(array) : nullptr;
}

void destroyArray(mxArray* array) {
  if (array != nullptr) host::mxDestroyArray(array);
}

// Destroys what the slot holds; with a value the slot gets a duplicate of it (persistent when
// asked) and `value` is destroyed; without one the slot becomes null.
void replaceInSlot(mxArray** slot, mxArray* value, int persistent) {
  clearSlot(slot);
  if (value == nullptr) return;
  *slot = host::mxDuplicateArray(value);
  if (persistent) host::mexMakeArrayPersistent(*slot);
  host::mxDestroyArray(value);
}

// Destroys what the slot holds, if anything, and leaves it null.
void clearSlot(mxArray** slot) {
  if (*slot != nullptr) host::mxDestroyArray(*slot);
  *slot = nullptr;
}

}  // namespace quarvelin
