// Reading the numbers that Stateflow's answers carry, element by element and by their class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/matrix.h"

namespace quarvelin {

// Element `index` (column-major, real part) as a double, read by the array's class; 0 for a null
// array, an index beyond its elements, or a class that holds no numbers (struct, cell, ...).
double numericElement(const host::mxArray* array, std::size_t index);
// The same element by the one conversion rule.
std::uint32_t uintElement(const host::mxArray* array, std::size_t index);
// Field `name` of struct element `index`, read as element 0 by its class; 0 when the field (or
// its value) is missing or empty.
double numericField(const host::mxArray* structArray, std::size_t index, const char* name);
std::uint32_t uintField(const host::mxArray* structArray, std::size_t index, const char* name);
std::int32_t intField(const host::mxArray* structArray, std::size_t index, const char* name);

}  // namespace quarvelin
