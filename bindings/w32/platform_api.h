// The platform's own C entries that the platform binding calls: MATLAB's array and MEX
// services, its bounded formatting, scalar mathematics, code-generation run-time and
// fixed-point type registration, as the platform's libraries export them.
//
// Declared here from the platform's documented C interface, in the seam's types: the seam's
// `mxArray` and `SimBlock` are the platform's own handles in this binding, and the seam's
// widths (binding.h: sizes of pointer width, 16-bit characters) are the platform's. The
// names each library exports are listed beside this file (imports/*.def), from which the
// build makes the import libraries.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "host/matrix.h"
#include "host/simblock.h"

namespace host::platform {

extern "C" {

// --- libmx: arrays
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
mxArray* mxCreateLogicalScalar(bool value);
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateStringFromNChars(const char* text, mwSize n);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames);
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int fieldCount,
                             const char** fieldNames);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);

mxClassID mxGetClassID(const mxArray* array);
const char* mxGetClassName(const mxArray* array);
const char* mxArrayClassIDName(mxClassID classId);
bool mxIsComplex(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsStruct(const mxArray* array);
bool mxIsCell(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);
std::size_t mxGetElementSize(const mxArray* array);
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);

double* mxGetPr(const mxArray* array);
double* mxGetPi(const mxArray* array);
void* mxGetData(const mxArray* array);
void* mxGetImagData(const mxArray* array);
double mxGetScalar(const mxArray* array);
int mxGetString(const mxArray* array, char* buffer, mwSize length);
char* mxArrayToString(const mxArray* array);

int mxAddField(mxArray* array, const char* fieldName);
void mxRemoveField(mxArray* array, int fieldNumber);
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName);
void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value);
mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int fieldNumber);
void mxSetFieldByNumber(mxArray* array, mwIndex index, int fieldNumber, mxArray* value);
const char* mxGetFieldNameByNumber(const mxArray* array, int fieldNumber);
int mxGetFieldNumber(const mxArray* array, const char* fieldName);
int mxGetNumberOfFields(const mxArray* array);
mxArray* mxGetCell(const mxArray* array, mwIndex index);
void mxSetCell(mxArray* array, mwIndex index, mxArray* value);

void mxDestroyArray(mxArray* array);
mxArray* mxDuplicateArray(const mxArray* array);
void* mxCalloc(std::size_t count, std::size_t size);
void* mxMalloc(std::size_t size);
void mxFree(void* pointer);

// --- libmex: the MEX call
void mexMakeArrayPersistent(mxArray* array);
void mexMakeMemoryPersistent(void* pointer);
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName);
void mexSetTrapFlag(int flag);
[[noreturn]] void mexErrMsgTxt(const char* text);
void mexWarnMsgTxt(const char* text);
void mexLock(void);
void mexUnlock(void);
bool mexIsLocked(void);
int mexAtExit(void (*exitFunction)(void));

// --- libut: bounded formatting
int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments);

// --- libmwmathutil: scalar mathematics
double muDoubleScalarAbs(double value);
double muDoubleScalarSin(double value);
double muDoubleScalarCos(double value);
double muDoubleScalarSign(double value);
double muDoubleScalarPower(double base, double exponent);

// --- libemlrt: the generated-code run-time
mxArray* emlrtCreateReference(const mxArray* target);
bool emlrtIsEnumR2009a(const mxArray* array);
mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* array);
char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier);
mxArray* emlrtNameCapturePostProcessR2012a(mxArray* nameCaptureInfo);

// --- libfixedpoint: fixed-point types of a block's work vectors
int ssRegisterDataTypeFxpFSlopeFixExpBias(SimBlock* block, int isSigned, int wordLength,
                                          double slope, int exponent, double bias,
                                          int obeyDataTypeOverride);

}  // extern "C"

}  // namespace host::platform
