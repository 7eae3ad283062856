// MATLAB values as JSON objects, both ways, written on the seam's array services only.
#pragma once

#include <string>
#include <vector>

#include "host/matrix.h"
#include "simulator/json.h"

namespace simulator {

// Appends the JSON object of one MATLAB value (class, size, then data, text, fields and
// elements or cells); a null array is `null`.
void appendArrayJson(std::string& out, const host::mxArray* array);
std::string arrayToJson(const host::mxArray* array);

// The characters of a char array in storage (column-major) order, as UTF-8; a lone surrogate
// is kept as WTF-8 so that appendString escapes it.
std::string charArrayText(const host::mxArray* array);
// The rows of a char array (all dimensions after the first taken as columns), each as UTF-8.
std::vector<std::string> charArrayRows(const host::mxArray* array);

// The 1-by-n char row (a new array owned by the caller) of a JSON string's text: every
// character kept, a zero and a lone surrogate included. Bytes that are not UTF-8 follow the
// host's mxCreateString rule.
host::mxArray* charRowFromText(const std::string& text);

// Builds a new array (owned by the caller) from the JSON object of appendArrayJson. On a value
// that is not such an object answers null and sets `error`.
host::mxArray* arrayFromJson(const json::Value& value, std::string& error);

}  // namespace simulator
