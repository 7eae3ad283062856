// A stand-in for the platform's libraries, so that the shipped library can be loaded and
// called under wine: every entry of the import lists (bindings/w32/imports) as a C export
// over the reference host's array and MEX services. The debugger's entries answer their
// pass-through values; the fixed-point registration answers that it has no registry. The
// platform's library names reach these entries through forwarding libraries.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/reference/reference_host.h"
#include "host/debugger.h"
#include "host/matrix.h"

using namespace host;

extern "C" {

// --- libmx
mxArray* mxCreateDoubleScalar(double value) { return host::mxCreateDoubleScalar(value); }
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  return host::mxCreateDoubleMatrix(m, n, complexity);
}
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  return host::mxCreateNumericArray(ndim, dims, classId, complexity);
}
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
  return host::mxCreateNumericMatrix(m, n, classId, complexity);
}
mxArray* mxCreateLogicalScalar(bool value) { return host::mxCreateLogicalScalar(value); }
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return host::mxCreateCharArray(ndim, dims);
}
mxArray* mxCreateString(const char* text) { return host::mxCreateString(text); }
mxArray* mxCreateStringFromNChars(const char* text, mwSize n) {
  return host::mxCreateStringFromNChars(text, n);
}
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int count, const char** names) {
  return host::mxCreateStructMatrix(m, n, count, names);
}
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int count, const char** names) {
  return host::mxCreateStructArray(ndim, dims, count, names);
}
mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { return host::mxCreateCellMatrix(m, n); }
mxClassID mxGetClassID(const mxArray* a) { return host::mxGetClassID(a); }
const char* mxGetClassName(const mxArray* a) { return host::mxGetClassName(a); }
const char* mxArrayClassIDName(mxClassID id) { return host::mxArrayClassIDName(id); }
bool mxIsComplex(const mxArray* a) { return host::mxIsComplex(a); }
bool mxIsNumeric(const mxArray* a) { return host::mxIsNumeric(a); }
bool mxIsLogical(const mxArray* a) { return host::mxIsLogical(a); }
bool mxIsChar(const mxArray* a) { return host::mxIsChar(a); }
bool mxIsSparse(const mxArray* a) { return host::mxIsSparse(a); }
bool mxIsStruct(const mxArray* a) { return host::mxIsStruct(a); }
bool mxIsCell(const mxArray* a) { return host::mxIsCell(a); }
bool mxIsEmpty(const mxArray* a) { return host::mxIsEmpty(a); }
mwSize mxGetNumberOfDimensions(const mxArray* a) { return host::mxGetNumberOfDimensions(a); }
const mwSize* mxGetDimensions(const mxArray* a) { return host::mxGetDimensions(a); }
std::size_t mxGetNumberOfElements(const mxArray* a) { return host::mxGetNumberOfElements(a); }
std::size_t mxGetElementSize(const mxArray* a) { return host::mxGetElementSize(a); }
std::size_t mxGetM(const mxArray* a) { return host::mxGetM(a); }
std::size_t mxGetN(const mxArray* a) { return host::mxGetN(a); }
double* mxGetPr(const mxArray* a) { return host::mxGetPr(a); }
double* mxGetPi(const mxArray* a) { return host::mxGetPi(a); }
void* mxGetData(const mxArray* a) { return host::mxGetData(a); }
void* mxGetImagData(const mxArray* a) { return host::mxGetImagData(a); }
double mxGetScalar(const mxArray* a) { return host::mxGetScalar(a); }
int mxGetString(const mxArray* a, char* buffer, mwSize length) {
  return host::mxGetString(a, buffer, length);
}
char* mxArrayToString(const mxArray* a) { return host::mxArrayToString(a); }
int mxAddField(mxArray* a, const char* name) { return host::mxAddField(a, name); }
void mxRemoveField(mxArray* a, int field) { host::mxRemoveField(a, field); }
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name) {
  return host::mxGetField(a, i, name);
}
void mxSetField(mxArray* a, mwIndex i, const char* name, mxArray* value) {
  host::mxSetField(a, i, name, value);
}
mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int field) {
  return host::mxGetFieldByNumber(a, i, field);
}
void mxSetFieldByNumber(mxArray* a, mwIndex i, int field, mxArray* value) {
  host::mxSetFieldByNumber(a, i, field, value);
}
const char* mxGetFieldNameByNumber(const mxArray* a, int field) {
  return host::mxGetFieldNameByNumber(a, field);
}
int mxGetFieldNumber(const mxArray* a, const char* name) { return host::mxGetFieldNumber(a, name); }
int mxGetNumberOfFields(const mxArray* a) { return host::mxGetNumberOfFields(a); }
mxArray* mxGetCell(const mxArray* a, mwIndex i) { return host::mxGetCell(a, i); }
void mxSetCell(mxArray* a, mwIndex i, mxArray* value) { host::mxSetCell(a, i, value); }
void mxDestroyArray(mxArray* a) { host::mxDestroyArray(a); }
mxArray* mxDuplicateArray(const mxArray* a) { return host::mxDuplicateArray(a); }
void* mxCalloc(std::size_t count, std::size_t size) { return host::mxCalloc(count, size); }
void* mxMalloc(std::size_t size) { return host::mxMalloc(size); }
void mxFree(void* pointer) { host::mxFree(pointer); }

// --- libmex
void mexMakeArrayPersistent(mxArray* a) { host::mexMakeArrayPersistent(a); }
void mexMakeMemoryPersistent(void* pointer) { host::mexMakeMemoryPersistent(pointer); }
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  return host::mexCallMATLAB(nlhs, plhs, nrhs, prhs, name);
}
void mexSetTrapFlag(int flag) { host::mexSetTrapFlag(flag); }
void mexErrMsgTxt(const char* text) { host::mexErrMsgTxt(text); }
void mexWarnMsgTxt(const char* text) { host::mexWarnMsgTxt(text); }
void mexLock(void) { host::mexLock(); }
void mexUnlock(void) { host::mexUnlock(); }
bool mexIsLocked(void) { return host::mexIsLocked(); }
int mexAtExit(void (*exitFunction)(void)) { return host::mexAtExit(exitFunction); }

// --- libut
int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  return host::utVSNprintf(buffer, size, format, arguments);
}

// --- libmwmathutil
double muDoubleScalarAbs(double v) { return host::muDoubleScalarAbs(v); }
double muDoubleScalarSin(double v) { return host::muDoubleScalarSin(v); }
double muDoubleScalarCos(double v) { return host::muDoubleScalarCos(v); }
double muDoubleScalarSign(double v) { return host::muDoubleScalarSign(v); }
double muDoubleScalarPower(double base, double exponent) {
  return host::muDoubleScalarPower(base, exponent);
}

// --- libemlrt
mxArray* emlrtCreateReference(const mxArray* target) { return host::emlrtCreateReference(target); }
bool emlrtIsEnumR2009a(const mxArray* a) { return host::emlrtIsEnumR2009a(a); }
mxArray* emlrtGetEnumUnderlyingArrayR2009a(const mxArray* a) {
  return host::emlrtGetEnumUnderlyingArrayR2009a(a);
}
char* emlrtExtractMessageId(const emlrtMsgIdentifier* identifier) {
  return host::emlrtExtractMessageId(identifier);
}
mxArray* emlrtNameCapturePostProcessR2012a(mxArray* info) {
  return host::emlrtNameCapturePostProcessR2012a(info);
}

// --- libfixedpoint
int ssRegisterDataTypeFxpFSlopeFixExpBias(void*, int, int, double, int, double, int) {
  return -10;
}

// --- the debugger library: nothing is debugged
std::uint32_t debug_machine_register(const char*, const char*, int, int, int, int, int) { return 1; }
void debug_machine_set_event_base(std::uint32_t, int, int) {}
void debug_machine_set_data_base(std::uint32_t, int) {}
void debug_machine_terminate(void) {}
int debug_api_dispatch(int, mxArray**, int, const mxArray**) { return 0; }
int debug_chart_instance_register(std::uint32_t, std::uint32_t, int, int, int, int, int, int, int,
                                  int, std::uint32_t* chart, std::uint32_t* instance, const char*,
                                  void*) {
  *chart = 1;
  *instance = 1;
  return 0;
}
void debug_instance_reset(std::uint32_t, std::uint32_t, std::uint32_t) {}
void debug_chart_set_info_a(std::uint32_t, std::uint32_t, int) {}
void debug_chart_set_info_b(std::uint32_t, std::uint32_t, int, int, int) {}
void debug_chart_describe_data(std::uint32_t, std::uint32_t, int, int, int, int, const char*) {}
void debug_chart_set_info_pair(std::uint32_t, std::uint32_t, int, int, int) {}
void debug_chart_set_info_list(std::uint32_t, std::uint32_t, int) {}
void debug_chart_set_info_c(std::uint32_t, std::uint32_t, int) {}
void debug_cover_init_chart(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int) {}
void debug_cover_init_state(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int,
                            int, int, int) {}
void debug_cover_init_transition(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                 int, int) {}
void debug_cover_init_script(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int,
                             int, int, int, int, int, int) {}
void debug_cover_init_script_function(std::uint32_t, std::uint32_t, std::uint32_t, int, int,
                                      const char*, int, int, int) {}
void debug_cover_init_script_if(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                int, int, int) {}
void debug_instance_set_script_info(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                                    int, int) {}
void debug_chart_set_transition_info(std::uint32_t, std::uint32_t, int, int, int, int, int, int,
                                     int, int, int, int, int, int, int) {}
void debug_data_set_compiled_info(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                                  const std::uint32_t*, int, int, int, double, double, int, int,
                                  MarshalOut, MarshalIn) {}
void debug_data_set_address(std::uint32_t, std::uint32_t, std::uint32_t, int, void*, void*) {}
void debug_chart_call(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int, int,
                      int, double, int) {}
double debug_observe_data_value(std::uint32_t, std::uint32_t, std::uint32_t, int, double value) {
  return value;
}
void debug_check_state_consistency(std::uint32_t, std::uint32_t, std::uint32_t) {}
void debug_symbol_scope_push(int, unsigned, unsigned, const char* const*, std::int32_t*) {}
void debug_symbol_add(void*, int, MarshalOut, MarshalIn) {}
void debug_symbol_add_read_only(void*, int, MarshalOut) {}
void debug_symbol_scope_pop(void) {}
int debug_cover_script_decision(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                int value) {
  return value;
}
void debug_script_line(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, double, int) {}
double debug_integer_check(std::uint32_t, std::uint32_t, std::uint32_t, const char*,
                           double value) {
  return value < 0 ? -static_cast<double>(static_cast<long long>(-value))
                   : static_cast<double>(static_cast<long long>(value));
}
int debug_array_bounds_check(std::uint32_t, std::uint32_t, std::uint32_t, const char*, int index,
                             int, int, int, int) {
  return index;
}

// --- the stand-in's own controls, for the loading driver
// Runs body(context) as one MEX call; 0 when it returned, 1 when a host error ended it (its
// text copied into `error`). `leftBehind` gets the arrays and memory the host reclaimed.
int stub_run_mex_call(void (*body)(void*), void* context, char* error, std::size_t size,
                      int* leftBehind) {
  refhost::CallOutcome outcome = refhost::runMexCall([&] { body(context); });
  std::snprintf(error, size, "%s", outcome.error.c_str());
  *leftBehind = outcome.reclaimedArrays + outcome.reclaimedAllocations;
  return outcome.failed ? 1 : 0;
}
int stub_live_arrays(void) { return refhost::liveArrays() + refhost::liveAllocations(); }

}  // extern "C"
