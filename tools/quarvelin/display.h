// A MATLAB value shown for a person, much as MATLAB's command window shows `ans = ...`.
#pragma once

#include <string>

#include "host/matrix.h"

namespace cli {

// The display of `array` under `name`, ending with a line break; "name = (not set)" for null.
// Not meant to be parsed: scripts use the JSON form.
std::string displayValue(const std::string& name, const host::mxArray* array);

}  // namespace cli
