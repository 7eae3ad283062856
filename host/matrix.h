// The host's MATLAB array and MEX services, under their own names: the one door from the
// module to MATLAB. Declared here, defined by a binding (see binding.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/binding.h"

namespace host {

// MATLAB's array handle. Opaque: only the services below create, read and destroy one.
struct mxArray;

enum mxClassID : int {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxLOGICAL_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxVOID_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15,
  mxFUNCTION_CLASS = 16,
  mxOBJECT_CLASS = 17,  // a value that carries a class name of its own ("message", "embedded.fi")
};

enum mxComplexity : int { mxREAL = 0, mxCOMPLEX = 1 };

// --- creation: each answers a new array owned by the caller; exhausted memory ends the
// MEX call with the host's own out-of-memory error.
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
mxArray* mxCreateLogicalScalar(bool value);
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateString(const char* text);                       // UTF-8 in, a 1-by-n char row
mxArray* mxCreateStringFromNChars(const char* text, mwSize n);  // the first n bytes
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames);
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int fieldCount,
                             const char** fieldNames);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);

// --- inquiry
mxClassID mxGetClassID(const mxArray* array);
const char* mxGetClassName(const mxArray* array);
const char* mxArrayClassIDName(mxClassID classId);  // null for an identifier without a name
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
std::size_t mxGetElementSize(const mxArray* array);  // bytes of one element
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);  // product of all sizes after the first

// --- elements (column-major storage)
double* mxGetPr(const mxArray* array);
double* mxGetPi(const mxArray* array);
void* mxGetData(const mxArray* array);
void* mxGetImagData(const mxArray* array);
double mxGetScalar(const mxArray* array);  // first element as a double; 0 for an empty array
// Copies the text of a char array, UTF-8, cut on whole characters to fit `length` bytes with
// its terminator. 0 when all of it fitted, 1 when cut or when the array is not text.
int mxGetString(const mxArray* array, char* buffer, mwSize length);
char* mxArrayToString(const mxArray* array);  // new UTF-8 text, freed with mxFree; null if not text

// --- structs and cells; a stored value is owned by its container
int mxAddField(mxArray* array, const char* fieldName);  // field number, negative on failure
void mxRemoveField(mxArray* array, int fieldNumber);
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName);
void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value);
mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int fieldNumber);
void mxSetFieldByNumber(mxArray* array, mwIndex index, int fieldNumber, mxArray* value);
const char* mxGetFieldNameByNumber(const mxArray* array, int fieldNumber);
int mxGetFieldNumber(const mxArray* array, const char* fieldName);  // -1 when absent
int mxGetNumberOfFields(const mxArray* array);
mxArray* mxGetCell(const mxArray* array, mwIndex index);
void mxSetCell(mxArray* array, mwIndex index, mxArray* value);

// --- life time
void mxDestroyArray(mxArray* array);
mxArray* mxDuplicateArray(const mxArray* array);  // deep copy
void* mxCalloc(std::size_t count, std::size_t size);  // null when memory cannot be had
void* mxMalloc(std::size_t size);
void mxFree(void* pointer);
// Arrays and memory live until the end of the current MEX call unless made persistent.
void mexMakeArrayPersistent(mxArray* array);
void mexMakeMemoryPersistent(void* pointer);

// --- calling MATLAB: 0 on success. With the trap flag set, a MATLAB error comes back as a
// non-zero status; without it, it ends the MEX call.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName);
void mexSetTrapFlag(int flag);

// --- errors and warnings
[[noreturn]] void mexErrMsgTxt(const char* text);
void mexWarnMsgTxt(const char* text);

// --- module life
void mexLock();
void mexUnlock();
bool mexIsLocked();
int mexAtExit(void (*exitFunction)());

// --- bounded formatting: always terminated; answers what vsnprintf answers
int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments);

// --- chart mathematics
double muDoubleScalarAbs(double value);
double muDoubleScalarSin(double value);
double muDoubleScalarCos(double value);
double muDoubleScalarSign(double value);  // 1, -1, +0 for both zeros, NaN for NaN
double muDoubleScalarPower(double base, double exponent);

// --- generated-code run time
// The name under which a value is imported; shown in messages (parent first).
struct emlrtMsgIdentifier {
  const char* fIdentifier;
  const emlrtMsgIdentifier* fParent;
};
// A handle that designates `target` without owning it; destroying it leaves `target` alive.
mxArray* emlrtCreateReference(const mxArray* target);
bool emlrtIsEnumR2009a(const mxArray* array);
mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* array);  // new array
char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier);   // freed with mxFree
mxArray* emlrtNameCapturePostProcessR2012a(mxArray* nameCaptureInfo);  // consumes, answers

}  // namespace host
