// The seam's MATLAB array and MEX services, bound to the platform's own libraries (libmx,
// libmex, libut, libmwmathutil, libemlrt). Each service passes straight through.
#include "host/matrix.h"

#include "bindings/w32/platform_api.h"

namespace host {

// --- creation
mxArray* mxCreateDoubleScalar(double value) { return platform::mxCreateDoubleScalar(value); }
// The platform:: qualifier is essential in each of these bodies: inside namespace host the bare
// name would resolve to the function itself and recurse without end.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  return platform::mxCreateDoubleMatrix(m, n, complexity);
}
// The dims argument must point to ndim sizes. Their product is the element count, and the new
// elements start at zero.
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  return platform::mxCreateNumericArray(ndim, dims, classId, complexity);
}
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
  return platform::mxCreateNumericMatrix(m, n, classId, complexity);
}
mxArray* mxCreateLogicalScalar(bool value) { return platform::mxCreateLogicalScalar(value); }
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return platform::mxCreateCharArray(ndim, dims);
}
mxArray* mxCreateString(const char* text) { return platform::mxCreateString(text); }
// Takes exactly n characters, so the text needs no terminating null, unlike mxCreateString, which
// reads up to one.
mxArray* mxCreateStringFromNChars(const char* text, mwSize n) {
  return platform::mxCreateStringFromNChars(text, n);
}
// The fieldNames argument must hold fieldCount strings. Each field starts without a value, so
// reading one before it is set gives null.
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames) {
  return platform::mxCreateStructMatrix(m, n, fieldCount, fieldNames);
}
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int fieldCount,
                             const char** fieldNames) {
  return platform::mxCreateStructArray(ndim, dims, fieldCount, fieldNames);
}
// Cells start empty and are filled by linear index, column by column: in a 2 by 3 matrix, row 1,
// column 2 (both from zero) is index 1 + 2 * 2 = 5.
mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { return platform::mxCreateCellMatrix(m, n); }

// --- inquiry
mxClassID mxGetClassID(const mxArray* array) { return platform::mxGetClassID(array); }
const char* mxGetClassName(const mxArray* array) { return platform::mxGetClassName(array); }
const char* mxArrayClassIDName(mxClassID classId) { return platform::mxArrayClassIDName(classId); }
bool mxIsComplex(const mxArray* array) { return platform::mxIsComplex(array); }
bool mxIsNumeric(const mxArray* array) { return platform::mxIsNumeric(array); }
bool mxIsLogical(const mxArray* array) { return platform::mxIsLogical(array); }
bool mxIsChar(const mxArray* array) { return platform::mxIsChar(array); }
bool mxIsSparse(const mxArray* array) { return platform::mxIsSparse(array); }
bool mxIsStruct(const mxArray* array) { return platform::mxIsStruct(array); }
bool mxIsCell(const mxArray* array) { return platform::mxIsCell(array); }
bool mxIsEmpty(const mxArray* array) { return platform::mxIsEmpty(array); }
// Never less than 2, since scalars and vectors count as matrices too; the array behind
// mxGetDimensions has this many entries.
mwSize mxGetNumberOfDimensions(const mxArray* array) {
  return platform::mxGetNumberOfDimensions(array);
}
// The sizes belong to the array: the caller must not free them or use them after the array is
// destroyed.
const mwSize* mxGetDimensions(const mxArray* array) { return platform::mxGetDimensions(array); }
std::size_t mxGetNumberOfElements(const mxArray* array) {
  return platform::mxGetNumberOfElements(array);
}
// Size in bytes of one element, so a buffer copy needs this times mxGetNumberOfElements.
std::size_t mxGetElementSize(const mxArray* array) { return platform::mxGetElementSize(array); }
std::size_t mxGetM(const mxArray* array) { return platform::mxGetM(array); }
// Beyond two dimensions this is the product of all the sizes after the first: a 2 by 3 by 4 array
// gives M = 2 and N = 12.
std::size_t mxGetN(const mxArray* array) { return platform::mxGetN(array); }

// --- elements
double* mxGetPr(const mxArray* array) { return platform::mxGetPr(array); }
// Null for a real array, so check mxIsComplex or the pointer before reading.
double* mxGetPi(const mxArray* array) { return platform::mxGetPi(array); }
void* mxGetData(const mxArray* array) { return platform::mxGetData(array); }
void* mxGetImagData(const mxArray* array) { return platform::mxGetImagData(array); }
// Converts only the first element to double, whatever the class. An empty array has none, so rule
// that out with mxIsEmpty first.
double mxGetScalar(const mxArray* array) { return platform::mxGetScalar(array); }
// The length counts the terminating null: "abc" needs 4. Zero means success; a nonzero result
// means the text was not a char array or did not fit.
int mxGetString(const mxArray* array, char* buffer, mwSize length) {
  return platform::mxGetString(array, buffer, length);
}
// The returned text is a new allocation that the caller releases with mxFree; it is null when the
// array holds no characters.
char* mxArrayToString(const mxArray* array) { return platform::mxArrayToString(array); }

// --- structs and cells
int mxAddField(mxArray* array, const char* fieldName) {
  return platform::mxAddField(array, fieldName);
}
// Does not destroy the values held in the field, so fetch and destroy them first. Later fields
// move down by one, which makes remembered field numbers stale.
void mxRemoveField(mxArray* array, int fieldNumber) { platform::mxRemoveField(array, fieldNumber); }
// The result still belongs to the struct, so it must not be destroyed by the caller. A missing
// field and a field never set both give null.
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName) {
  return platform::mxGetField(array, index, fieldName);
}
// The struct takes over the value, and destroying the struct destroys it as well. A value already
// in the field is not freed by this call, so replacing one means destroying the old one first.
void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value) {
  platform::mxSetField(array, index, fieldName, value);
}
mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int fieldNumber) {
  return platform::mxGetFieldByNumber(array, index, fieldNumber);
}
void mxSetFieldByNumber(mxArray* array, mwIndex index, int fieldNumber, mxArray* value) {
  platform::mxSetFieldByNumber(array, index, fieldNumber, value);
}
const char* mxGetFieldNameByNumber(const mxArray* array, int fieldNumber) {
  return platform::mxGetFieldNameByNumber(array, fieldNumber);
}
// Gives -1 for an unknown name; test for that before passing the number to the ByNumber calls.
int mxGetFieldNumber(const mxArray* array, const char* fieldName) {
  return platform::mxGetFieldNumber(array, fieldName);
}
int mxGetNumberOfFields(const mxArray* array) { return platform::mxGetNumberOfFields(array); }
mxArray* mxGetCell(const mxArray* array, mwIndex index) { return platform::mxGetCell(array, index); }
// Ownership of the value moves to the cell array in the same way as with mxSetField.
void mxSetCell(mxArray* array, mwIndex index, mxArray* value) {
  platform::mxSetCell(array, index, value);
}

// --- life time
void mxDestroyArray(mxArray* array) { platform::mxDestroyArray(array); }
// A deep copy with its own life time, which the caller must destroy or hand over.
mxArray* mxDuplicateArray(const mxArray* array) { return platform::mxDuplicateArray(array); }
void* mxCalloc(std::size_t count, std::size_t size) { return platform::mxCalloc(count, size); }
void* mxMalloc(std::size_t size) { return platform::mxMalloc(size); }
// Only for memory from mxCalloc, mxMalloc or services that allocate like them; memory from new or
// malloc must not come here.
void mxFree(void* pointer) { platform::mxFree(pointer); }
// Without this, an array kept in a static variable is reclaimed when the MEX call ends and the
// variable dangles. Once persistent, it has to be destroyed explicitly.
void mexMakeArrayPersistent(mxArray* array) { platform::mexMakeArrayPersistent(array); }
void mexMakeMemoryPersistent(void* pointer) { platform::mexMakeMemoryPersistent(pointer); }

// --- calling MATLAB
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName) {
  // Arrays placed in plhs become the caller's to destroy, while those in prhs stay the caller's.
  return platform::mexCallMATLAB(nlhs, plhs, nrhs, prhs, functionName);
}
// With flag 1, an error inside mexCallMATLAB comes back as a nonzero result; with 0 it ends the
// MEX call, and the caller's clean-up after the call never runs.
void mexSetTrapFlag(int flag) { platform::mexSetTrapFlag(flag); }

// --- errors and warnings
void mexErrMsgTxt(const char* text) { platform::mexErrMsgTxt(text); }
void mexWarnMsgTxt(const char* text) { platform::mexWarnMsgTxt(text); }

// --- module life
void mexLock() { platform::mexLock(); }
// Locks are counted: the module can be cleared only after as many unlocks as locks.
void mexUnlock() { platform::mexUnlock(); }
bool mexIsLocked() { return platform::mexIsLocked(); }
// One exit function is kept per module, so a later registration replaces the earlier one.
int mexAtExit(void (*exitFunction)()) { return platform::mexAtExit(exitFunction); }

// --- bounded formatting
int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  // The argument list is used up by the call; formatting the same arguments again needs a va_copy
  // made beforehand.
  return platform::utVSNprintf(buffer, size, format, arguments);
}

// --- chart mathematics
double muDoubleScalarAbs(double value) { return platform::muDoubleScalarAbs(value); }
double muDoubleScalarSin(double value) { return platform::muDoubleScalarSin(value); }
double muDoubleScalarCos(double value) { return platform::muDoubleScalarCos(value); }
double muDoubleScalarSign(double value) { return platform::muDoubleScalarSign(value); }
double muDoubleScalarPower(double base, double exponent) {
  return platform::muDoubleScalarPower(base, exponent);
}

// --- generated-code run time
mxArray* emlrtCreateReference(const mxArray* target) {
  return platform::emlrtCreateReference(target);
}
bool emlrtIsEnumR2009a(const mxArray* array) { return platform::emlrtIsEnumR2009a(array); }
mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* array) {
  return platform::emlrtGetEnumUnderlyingArrayR2009a(array);
}
char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier) {
  return platform::emlrtExtractMessageId(identifier);
}
mxArray* emlrtNameCapturePostProcessR2012a(mxArray* nameCaptureInfo) {
  return platform::emlrtNameCapturePostProcessR2012a(nameCaptureInfo);
}

}  // namespace host
