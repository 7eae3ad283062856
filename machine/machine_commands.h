// The machine's own command handlers, in the order the router tries them. Each takes the
// arguments of mexFunction unchanged and answers 1 when it took the call, 0 when it declined.
#pragma once

#include <cstddef>

#include "host/matrix.h"

namespace quarvelin {

int handleCheckSumCommand(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
int handleUnlockCommand(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
int handleAutoinheritanceCommand(int nlhs, host::mxArray* plhs[], int nrhs,
                                 const host::mxArray* prhs[]);
int handleResolvedFunctionsCommand(int nlhs, host::mxArray* plhs[], int nrhs,
                                   const host::mxArray* prhs[]);

// Reads a command text into `buffer` (zero-filled first, so that a value that is not text
// reads as ""); a longer text is cut to size - 1 bytes.
void readCommandText(const host::mxArray* array, char* buffer, std::size_t size);

}  // namespace quarvelin
