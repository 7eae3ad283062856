// The reference host's own controls: MEX call frames, leak accounting, allocation-failure
// injection, the registry of MATLAB functions written in C++, and what the host shows a
// person (command window, warnings, dialogs). The seam's services themselves are declared in
// host/matrix.h.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/matrix.h"

namespace refhost {

// The host's own MATLAB error: thrown by mexErrMsgTxt, by a failing untrapped mexCallMATLAB,
// by exhausted memory and by matlabError; it ends the current MEX call (caught by runMexCall)
// or the running MATLAB function (caught by mexCallMATLAB).
class MatlabError : public std::exception {
 public:
  MatlabError(std::string identifier, std::string text)
      : identifier_(std::move(identifier)), text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& identifier() const { return identifier_; }
  const std::string& text() const { return text_; }

 private:
  std::string identifier_;
  std::string text_;
};

// --- one MEX call as the host makes it
// A leak is what had to be reclaimed after a call that returned normally (failed == false);
// when the host itself ended the call (failed == true), reclaiming is its normal work.
// Top-level arrays are counted once each (a reclaimed struct or cell takes its contents along).
struct CallOutcome {
  bool failed = false;          // the call ended with a MATLAB error
  std::string error;            // its text
  int reclaimedArrays = 0;      // non-persistent arrays still alive at the end, reclaimed
  int reclaimedAllocations = 0; // non-persistent mxMalloc/mxCalloc memory reclaimed
};

// Runs `body` as one MEX call: a host error ending it (mexErrMsgTxt, a failing untrapped
// mexCallMATLAB, exhausted memory) is caught here; non-persistent arrays and memory created
// during the call and still alive are reclaimed and counted. Calls nest (a callback inside a
// call is its own frame). Arrays that the caller receives as results (`keep`) are exempt.
CallOutcome runMexCall(const std::function<void()>& body);
// The same with the body as a function and its argument (no std::function to make per call).
CallOutcome runMexCall(void (*body)(void* context), void* context);
// mexFunction of the module as one call; plhs[0..max(nlhs,1)-1] that are set on return are
// handed to the caller (not reclaimed). A block-method call passes the block in plhs[1].
CallOutcome callMexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
// Hands an array created inside a call to the caller: it is no longer reclaimed at the end.
void handToCaller(host::mxArray* array);

// Whether a MEX call frame is running.
bool insideMexCall();

// --- values that MATLAB's API cannot create; each answers a new array owned by the caller
// Marks a 2-D array sparse (storage stays dense) and answers it.
host::mxArray* makeSparse(host::mxArray* array);
// An object of `className` (mxOBJECT_CLASS, 1-by-1) wrapping `value`, which it takes over
// (null: an object without a value). The class conversions ("double", "int8", ...) convert
// the value of an object whose class name begins with "embedded.".
host::mxArray* createObject(const std::string& className, host::mxArray* value);
// The value an object wraps (owned by the object), or null for any other array.
host::mxArray* objectValue(const host::mxArray* object);
// An enumeration value of `className` (mxOBJECT_CLASS) with its underlying numeric array,
// which it takes over; see emlrtIsEnumR2009a and emlrtGetEnumUnderlyingArrayR2009a.
host::mxArray* createEnumeration(const std::string& className, host::mxArray* underlying);
// A function handle (mxFUNCTION_CLASS, class "function_handle") to `functionName`.
host::mxArray* createFunctionHandle(const std::string& functionName);
std::string functionHandleName(const host::mxArray* handle);  // "" for any other array
// The answer of "message": an object of class "message" wrapping a 1-by-1 struct with the
// char fields "Identifier" and "Text".
host::mxArray* createMessage(const std::string& identifier, const std::string& text);

// --- accounting
int liveArrays();       // every live array, persistent or not, references included
int liveAllocations();  // every live mxMalloc/mxCalloc block
int lockCount();

// --- allocation-failure injection: the n-th allocation from now (1-based) fails: mxMalloc and
// mxCalloc answer null, array creation ends the call with the host's out-of-memory error.
// 0 switches it off. `allocationsSoFar` counts every allocation since the last reset.
void failAllocationAt(long n);
long allocationsSoFar();
void resetAllocationCount();
inline constexpr const char* kOutOfMemoryMessage = "Out of memory. Type \"help memory\" for your options.";

// --- MATLAB functions written in C++, called by name through mexCallMATLAB
// A function answers by setting plhs[0..nlhs-1]; it fails with matlabError.
using MatlabFunction =
    std::function<void(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[])>;
void registerFunction(const std::string& name, MatlabFunction function);
void unregisterFunction(const std::string& name);
bool isFunctionRegistered(const std::string& name);
MatlabFunction registeredFunction(const std::string& name);  // empty when not registered
// Ends the running MATLAB function with an error (its text becomes "lasterr").
[[noreturn]] void matlabError(const std::string& identifier, const std::string& text);
std::string lastError();

// --- what a person would see
std::string commandWindow();  // everything printed through "fprintf" and "disp"
void clearCommandWindow();
struct Warning {
  std::string identifier;
  std::string text;
};
const std::vector<Warning>& warnings();  // mexWarnMsgTxt and "warning", in order
void clearWarnings();
struct Dialog {
  std::string text;
  std::string title;
  std::string mode;
};
const std::vector<Dialog>& dialogs();  // "errordlg"
// Where command-window text and warnings also go as they happen (the command-line tool
// sends them to standard error); null: nowhere. `kind` is "output" (command window),
// "warning" (the warning's text) or "dialog" (an error dialog's text).
void setEcho(std::function<void(const std::string& kind, const std::string& text)> echo);

// --- module life
// Module-wide state as at load: the module's own state, the host's locks, trap flag, lasterr,
// captured output, warnings, dialogs, failure injection and the at-exit function (which runs
// first, as at an unload). Defined apart, so that programs that never call it need not link
// the module.
void reloadModule();
int trapFlag();  // the host's trap flag as mexSetTrapFlag left it

}  // namespace refhost
