// The MATLAB data bridge: error trap and messages, calls into MATLAB, import, export and
// encoded arrays.
#pragma once

#include "bridge/encoded_array.h"
#include "bridge/error_trap.h"
#include "bridge/export.h"
#include "bridge/import.h"
#include "bridge/integer_conversion.h"
#include "bridge/matlab_call.h"
