// The internals shared by the host's MATLAB functions "sfprivate" and "sf": argument readers
// and the handlers behind the two functions' routers.
#pragma once

#include <string>

#include "simhost/reference_block.h"

namespace refhost::functions {

// The text of an argument; fails with a MATLAB error naming `what` when it is not text.
std::string textArgument(const host::mxArray* array, const char* what);
// Whether the argument is a char array.
bool isText(const host::mxArray* array);
// The value of a real numeric or logical scalar argument; fails with a MATLAB error otherwise.
double scalarArgument(const host::mxArray* array, const char* what);
// Sets plhs[0] to `answer` when the caller asked for a result; destroys it otherwise.
void answerFirst(int nlhs, host::mxArray* plhs[], host::mxArray* answer);
// Answers as `answer` says: its array, its MATLAB error, or nothing.
void applyAnswer(const SfAnswer& answer, int nlhs, host::mxArray* plhs[]);
// Appends one call to the "sf" record.
void recordSfCall(SfCall call);

// "sfprivate" with its commands.
void sfprivate(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]);
void resetSfprivate();

// "sf" "mxDecode": the decoder of encoded-array texts.
void sfDecode(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]);
void resetDecode();
// A new struct array decoded from `text`, or null with the reason in `error`.
host::mxArray* decodeEncodedArray(const std::string& text, std::string& error);

// "sf" "Private" (the optimization information) and "RegisterMachineParentedDataDwork".
void sfPrivate(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]);
void sfRegisterMachineParentedDataDwork(int nlhs, host::mxArray* plhs[], int nrhs,
                                        host::mxArray* prhs[]);
void resetOptimization();

}  // namespace refhost::functions
