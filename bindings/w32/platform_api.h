// The platform's own C entries that the platform binding calls: MATLAB's array and MEX
// services, its bounded formatting, scalar mathematics, code-generation run-time, fixed-point
// type registration and the Stateflow debugger run-time, as the platform's libraries export
// them.
//
// Declared from the seam's one list of services (host/service_list.inc), in the seam's types:
// the seam's `mxArray` and `SimBlock` are the platform's own handles in this binding, and the
// seam's widths (binding.h: sizes of pointer width, 16-bit characters) are the platform's. The
// build makes the import libraries from the same list; the debugger library's file name is set
// there and nowhere else.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/debugger.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace host::platform {

extern "C" {

#define QUARVELIN_SERVICE(library, name, result, parameters, arguments) result name parameters;
#define QUARVELIN_NORETURN_SERVICE(library, name, result, parameters, arguments) \
  [[noreturn]] result name parameters;
#include "host/service_list.inc"

}  // extern "C"

}  // namespace host::platform
