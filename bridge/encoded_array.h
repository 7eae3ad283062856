// Encoded struct arrays: fixed struct arrays carried as texts and decoded by MATLAB ("sf").
#pragma once

#include "host/matrix.h"

namespace quarvelin {

// A new 1-by-count struct array merged from ceil(count / chunkSize) decoded texts, or null
// when count is 0 or less. Raises the internal-error text when a decode fails.
host::mxArray* decodeStructArray(const char* const* texts, int count, int chunkSize);

}  // namespace quarvelin
