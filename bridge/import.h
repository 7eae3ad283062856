// Typed import: the value of a MATLAB array into C storage of a fixed element type and shape.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/element_type.h"

namespace quarvelin {

// Both consume `array` (destroyed when done and before every raise). A failed import leaves
// `destination` unchanged; every failure raises through the error trap.
// match: kStrict, exact class and shape; kConverting, class conversion with value checks and
// scalar expansion. layout: kLayoutColumnMajor or kLayoutRowMajor (of the destination).
void importNamed(const char* name, host::mxArray* array, void* destination, ImportMatch match,
                 int type, Complexity complexity, int layout, std::span<const std::uint32_t> dims);
void importIdentified(const DataIdentifier* identifier, host::mxArray* array, void* destination,
                      ImportMatch match, int type, Complexity complexity, int layout,
                      std::span<const std::uint32_t> dims);

// MATLAB index of destination position `position` for the expected sizes (identity for
// column-major layout).
std::size_t positionMap(std::size_t position, int layout, std::span<const std::uint32_t> dims);

}  // namespace quarvelin
