// Export of C data to new MATLAB arrays; struct, cell and slot helpers.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/element_type.h"

namespace quarvelin {

// A new array from `source` (type code, real elements or complex pairs, layout of the C data).
host::mxArray* exportValue(const char* name, const void* source, int type, Complexity complexity,
                           int layout, std::span<const std::uint32_t> dims);
// A struct array without fields; one size n gives n-by-1.
host::mxArray* createStructArray(const char* name, std::span<const std::uint32_t> dims);
host::mxArray* createCellColumn(std::uint32_t count);
void setCell(host::mxArray* cells, std::uint32_t index, host::mxArray* value);  // the cell owns it
host::mxArray* getCell(const host::mxArray* cells, std::uint32_t index);          // still the cell's
// Destroys the old value at `index`, adds the field while index 0 is filled, stores a duplicate
// of `value` (then destroys `value`); answers `structArray`.
host::mxArray* setStructField(host::mxArray* structArray, host::mxArray* value,
                              const char* fieldName, const char* structName, std::uint32_t index);
host::mxArray* makeReference(const host::mxArray* array);  // null for null
void destroyArray(host::mxArray* array);
void replaceInSlot(host::mxArray** slot, host::mxArray* value, int persistent);
void clearSlot(host::mxArray** slot);

}  // namespace quarvelin
