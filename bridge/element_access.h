// Reading and storing single elements: C storage by element type code, MATLAB array storage
// by class, with the module's one conversion rule for every double that becomes an integer.
#pragma once

#include <cstddef>

#include "host/matrix.h"

namespace quarvelin {

// The MATLAB class that element type code `type` stands for (text: char); mxUNKNOWN_CLASS for
// an impossible code (12, 14, or outside 0..15).
host::mxClassID classOfElementType(int type);

// A double rounded to 4-byte floating point (infinities beyond the largest single).
float toSingle(double value);

// Bytes of one C element of type code `type`; 0 for a code without C storage here.
std::size_t cElementWidth(int type);
// C element `index` of `source` read as a double; `type` must have a C width.
double readCElement(int type, const void* source, std::size_t index);
// Stores `value` as C element `index` of `destination`: truncation toward zero by the one
// rule, then the low bits the type holds; single rounded. `type` must have a C width.
void storeCElement(int type, void* destination, std::size_t index, double value);

// Whether elements of an array of this class can be read and stored as doubles.
bool isElementClass(host::mxClassID classId);
// Element `index` of array storage `data` of class `classId` as a double.
double readArrayElement(host::mxClassID classId, const void* data, std::size_t index);
// Stores `value` into element `index` of array storage of class `classId`.
void storeArrayElement(host::mxClassID classId, void* data, std::size_t index, double value);

}  // namespace quarvelin
