// The seam's MATLAB array and MEX services bound to GNU Octave's MEX API (mex.h).
//
// Octave's mxArray is `void`, so the seam's opaque handle is passed through unchanged and
// converted only here. Octave's sizes are signed 64-bit and its characters bytes, which
// host/binding.h selects with QUARVELIN_BINDING_OCTAVE. Where Octave's services behave
// differently from the platform's, the difference is absorbed here:
//  - an error raised while the trap flag is set does not reach "lasterr": trapped calls go
//    through the MATLAB-language wrapper "quarvelin_call_trapped", which records it;
//  - the trap flag is reset on every MEX call: the flag the module set is applied again
//    before every call into Octave;
//  - mexErrMsgTxt puts the MEX file's name in front of the text: errors are raised through an
//    untrapped call of "error", which keeps the text as it is;
//  - mxCreateStringFromNChars does not exist; mxGetString neither cuts a text nor refuses a
//    non-text array; mxGetScalar reads past the end of an empty array.
#include <cmath>
#include <math.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bindings/octave/octave_errors.h"
#include "host/class_id_name.h"
#include "host/matrix.h"

#include "mex.h"

static_assert(sizeof(host::mwSize) == sizeof(::mwSize), "Octave's mwSize is signed 64-bit");
static_assert(sizeof(host::mxChar) == sizeof(::mxChar), "Octave's characters are bytes");

namespace host {

namespace {

// The two sides of the seam's handle: ours is an opaque struct, Octave's is `void`.
inline ::mxArray* toOctave(const mxArray* array) {
  return reinterpret_cast<::mxArray*>(const_cast<mxArray*>(array));
}
inline mxArray* toHost(::mxArray* array) { return reinterpret_cast<mxArray*>(array); }
inline ::mxArray** toOctave(mxArray** arrays) { return reinterpret_cast<::mxArray**>(arrays); }

// The flag the module last set; Octave forgets its own at the start of every MEX call.
int trapFlagSetting = 0;

// The MATLAB-language wrapper that runs a function under try/catch and records its error in
// "lasterr" before passing it on.
constexpr const char* kTrappedCallWrapper = "quarvelin_call_trapped";

// Reads element 0 of an array of class `classId` as a double.
double firstElement(mxClassID classId, const void* data) {
  switch (classId) {
    case mxDOUBLE_CLASS: return *static_cast<const double*>(data);
    case mxSINGLE_CLASS: return *static_cast<const float*>(data);
    case mxLOGICAL_CLASS: return *static_cast<const unsigned char*>(data) != 0 ? 1.0 : 0.0;
    case mxCHAR_CLASS: return *static_cast<const unsigned char*>(data);
    case mxINT8_CLASS: return *static_cast<const std::int8_t*>(data);
    case mxUINT8_CLASS: return *static_cast<const std::uint8_t*>(data);
    case mxINT16_CLASS: return *static_cast<const std::int16_t*>(data);
    case mxUINT16_CLASS: return *static_cast<const std::uint16_t*>(data);
    case mxINT32_CLASS: return *static_cast<const std::int32_t*>(data);
    case mxUINT32_CLASS: return *static_cast<const std::uint32_t*>(data);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<const std::int64_t*>(data));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<const std::uint64_t*>(data));
    default: return 0.0;
  }
}

// The length of the longest prefix of `text` (of `length` bytes) that fits `room` bytes and
// does not end inside a UTF-8 sequence.
std::size_t wholeCharacterPrefix(const char* text, std::size_t length, std::size_t room) {
  if (length <= room) return length;
  std::size_t cut = room;
  // step back over continuation bytes (10xxxxxx) to the start of the cut character
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

// --- creation

mxArray* mxCreateDoubleScalar(double value) { return toHost(::mxCreateDoubleScalar(value)); }

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  return toHost(::mxCreateDoubleMatrix(m, n, static_cast<::mxComplexity>(complexity)));
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  return toHost(::mxCreateNumericArray(ndim, dims, static_cast<::mxClassID>(classId),
                                       static_cast<::mxComplexity>(complexity)));
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
  return toHost(::mxCreateNumericMatrix(m, n, static_cast<::mxClassID>(classId),
                                        static_cast<::mxComplexity>(complexity)));
}

mxArray* mxCreateLogicalScalar(bool value) {
  return toHost(::mxCreateLogicalScalar(static_cast<::mxLogical>(value ? 1 : 0)));
}

mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return toHost(::mxCreateCharArray(ndim, dims));
}

mxArray* mxCreateString(const char* text) { return toHost(::mxCreateString(text ? text : "")); }

// A 1-by-n char row of the first n bytes of `text`, made from a char array (Octave has no
// mxCreateStringFromNChars).
mxArray* mxCreateStringFromNChars(const char* text, mwSize n) {
  if (n < 0 || text == nullptr) n = 0;
  const ::mwSize dims[2] = {1, n};
  ::mxArray* row = ::mxCreateCharArray(2, dims);
  if (n > 0) std::memcpy(::mxGetData(row), text, static_cast<std::size_t>(n));
  return toHost(row);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames) {
  return toHost(::mxCreateStructMatrix(m, n, fieldCount, fieldNames));
}

mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int fieldCount,
                             const char** fieldNames) {
  return toHost(::mxCreateStructArray(ndim, dims, fieldCount, fieldNames));
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { return toHost(::mxCreateCellMatrix(m, n)); }

// --- inquiry

// Octave answers mxUNKNOWN_CLASS for every value of a class of its own (a classdef or an
// old-style object); the seam calls those mxOBJECT_CLASS.
mxClassID mxGetClassID(const mxArray* array) {
  const ::mxClassID id = ::mxGetClassID(toOctave(array));
  if (id == ::mxUNKNOWN_CLASS) return mxOBJECT_CLASS;
  return static_cast<mxClassID>(id);
}

const char* mxGetClassName(const mxArray* array) { return ::mxGetClassName(toOctave(array)); }

const char* mxArrayClassIDName(mxClassID classId) { return standardClassIdName(classId); }

bool mxIsComplex(const mxArray* array) { return ::mxIsComplex(toOctave(array)); }
bool mxIsNumeric(const mxArray* array) { return ::mxIsNumeric(toOctave(array)); }
bool mxIsLogical(const mxArray* array) { return ::mxIsLogical(toOctave(array)); }
bool mxIsChar(const mxArray* array) { return ::mxIsChar(toOctave(array)); }
bool mxIsSparse(const mxArray* array) { return ::mxIsSparse(toOctave(array)); }
bool mxIsStruct(const mxArray* array) { return ::mxIsStruct(toOctave(array)); }
bool mxIsCell(const mxArray* array) { return ::mxIsCell(toOctave(array)); }
bool mxIsEmpty(const mxArray* array) { return ::mxIsEmpty(toOctave(array)); }

mwSize mxGetNumberOfDimensions(const mxArray* array) {
  return ::mxGetNumberOfDimensions(toOctave(array));
}

const mwSize* mxGetDimensions(const mxArray* array) { return ::mxGetDimensions(toOctave(array)); }

std::size_t mxGetNumberOfElements(const mxArray* array) {
  return ::mxGetNumberOfElements(toOctave(array));
}

std::size_t mxGetElementSize(const mxArray* array) { return ::mxGetElementSize(toOctave(array)); }
std::size_t mxGetM(const mxArray* array) { return ::mxGetM(toOctave(array)); }
std::size_t mxGetN(const mxArray* array) { return ::mxGetN(toOctave(array)); }

// --- elements

double* mxGetPr(const mxArray* array) { return ::mxGetPr(toOctave(array)); }
double* mxGetPi(const mxArray* array) { return ::mxGetPi(toOctave(array)); }
void* mxGetData(const mxArray* array) { return ::mxGetData(toOctave(array)); }
void* mxGetImagData(const mxArray* array) { return ::mxGetImagData(toOctave(array)); }

// The first element as a double; 0 for an empty array and for a value without elements of a
// number class (Octave's own would read past the end of an empty array).
double mxGetScalar(const mxArray* array) {
  ::mxArray* value = toOctave(array);
  if (::mxGetNumberOfElements(value) == 0) return 0.0;
  if (::mxIsSparse(value)) return ::mxGetScalar(value);
  const mxClassID classId = mxGetClassID(array);
  if (classId == mxCELL_CLASS || classId == mxSTRUCT_CLASS || classId == mxOBJECT_CLASS ||
      classId == mxFUNCTION_CLASS)
    return 0.0;
  return firstElement(classId, ::mxGetData(value));
}

// The text of a char array in `buffer`, cut on whole UTF-8 characters so that it fits with
// its terminator. 0 when all of it fitted; 1 when it was cut or the array is not text.
int mxGetString(const mxArray* array, char* buffer, mwSize length) {
  if (buffer == nullptr || length <= 0) return 1;
  buffer[0] = '\0';
  ::mxArray* value = toOctave(array);
  if (value == nullptr || !::mxIsChar(value)) return 1;
  const std::size_t count = ::mxGetNumberOfElements(value);
  const char* text = static_cast<const char*>(::mxGetData(value));
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t kept = count == 0 ? 0 : wholeCharacterPrefix(text, count, room);
  if (kept > 0) std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
  return kept == count ? 0 : 1;
}

char* mxArrayToString(const mxArray* array) {
  if (array == nullptr || !::mxIsChar(toOctave(array))) return nullptr;
  return ::mxArrayToString(toOctave(array));
}

// --- structs and cells

int mxAddField(mxArray* array, const char* fieldName) {
  return ::mxAddField(toOctave(array), fieldName);
}

void mxRemoveField(mxArray* array, int fieldNumber) {
  ::mxRemoveField(toOctave(array), fieldNumber);
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName) {
  return toHost(::mxGetField(toOctave(array), index, fieldName));
}

void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value) {
  ::mxSetField(toOctave(array), index, fieldName, toOctave(value));
}

mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int fieldNumber) {
  return toHost(::mxGetFieldByNumber(toOctave(array), index, fieldNumber));
}

void mxSetFieldByNumber(mxArray* array, mwIndex index, int fieldNumber, mxArray* value) {
  ::mxSetFieldByNumber(toOctave(array), index, fieldNumber, toOctave(value));
}

const char* mxGetFieldNameByNumber(const mxArray* array, int fieldNumber) {
  return ::mxGetFieldNameByNumber(toOctave(array), fieldNumber);
}

int mxGetFieldNumber(const mxArray* array, const char* fieldName) {
  return ::mxGetFieldNumber(toOctave(array), fieldName);
}

int mxGetNumberOfFields(const mxArray* array) { return ::mxGetNumberOfFields(toOctave(array)); }

mxArray* mxGetCell(const mxArray* array, mwIndex index) {
  return toHost(::mxGetCell(toOctave(array), index));
}

void mxSetCell(mxArray* array, mwIndex index, mxArray* value) {
  ::mxSetCell(toOctave(array), index, toOctave(value));
}

// --- life time

void mxDestroyArray(mxArray* array) { ::mxDestroyArray(toOctave(array)); }
mxArray* mxDuplicateArray(const mxArray* array) {
  return toHost(::mxDuplicateArray(toOctave(array)));
}
void* mxCalloc(std::size_t count, std::size_t size) { return ::mxCalloc(count, size); }
void* mxMalloc(std::size_t size) { return ::mxMalloc(size); }
void mxFree(void* pointer) { ::mxFree(pointer); }
void mexMakeArrayPersistent(mxArray* array) { ::mexMakeArrayPersistent(toOctave(array)); }
void mexMakeMemoryPersistent(void* pointer) { ::mexMakeMemoryPersistent(pointer); }

// --- calling MATLAB

// Calls `functionName`. With the trap flag set the call goes through the wrapper (the name
// first, then the arguments), so that a failure leaves its text in "lasterr" and comes back
// as status 1; without it a failure leaves the MEX call as Octave's error.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                  const char* functionName) {
  if (trapFlagSetting == 0) {
    ::mexSetTrapFlag(0);
    return ::mexCallMATLAB(nlhs, toOctave(plhs), nrhs, toOctave(prhs), functionName);
  }
  std::vector<::mxArray*> arguments;
  arguments.reserve(static_cast<std::size_t>(nrhs > 0 ? nrhs : 0) + 1);
  arguments.push_back(::mxCreateString(functionName));
  for (int i = 0; i < nrhs; ++i) arguments.push_back(toOctave(prhs[i]));
  ::mexSetTrapFlag(1);
  const int status = ::mexCallMATLAB(nlhs, toOctave(plhs), static_cast<int>(arguments.size()),
                                     arguments.data(), kTrappedCallWrapper);
  ::mxDestroyArray(arguments[0]);
  return status;
}

void mexSetTrapFlag(int flag) {
  trapFlagSetting = flag;
  ::mexSetTrapFlag(flag);
}

// --- errors and warnings

// Leaves the MEX call with an Octave error whose text is exactly `text`.
void mexErrMsgTxt(const char* text) { octave::raiseError(nullptr, text); }

void mexWarnMsgTxt(const char* text) { ::mexWarnMsgTxt(text ? text : ""); }

// --- module life

void mexLock() { ::mexLock(); }
void mexUnlock() { ::mexUnlock(); }
bool mexIsLocked() { return ::mexIsLocked() != 0; }
int mexAtExit(void (*exitFunction)()) { return ::mexAtExit(exitFunction); }

// --- bounded formatting

int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  // vsnprintf terminates whatever it cuts whenever there is room for the terminator
  return std::vsnprintf(buffer, size, format, arguments);
}

// --- chart mathematics: bindings/reference/scalar_math.cpp, the same for both hosts

}  // namespace host

namespace host::octave {

// Raises Octave's error through an untrapped call of "error": a struct with the text and the
// identifier, so that neither is read as a format and no MEX file name is put in front.
void raiseError(const char* identifier, const char* text) {
  const char* fields[2] = {"message", "identifier"};
  ::mxArray* error = ::mxCreateStructMatrix(1, 1, 2, fields);
  ::mxSetField(error, 0, "message", ::mxCreateString(text ? text : ""));
  ::mxSetField(error, 0, "identifier", ::mxCreateString(identifier ? identifier : ""));
  ::mexSetTrapFlag(0);
  ::mexCallMATLAB(0, nullptr, 1, &error, "error");
  // "error" returns for an empty text only; Octave's own service then ends the call
  ::mexErrMsgTxt(text);
  std::abort();
}

}  // namespace host::octave
