// The reference host's own controls: MEX call frames, leak accounting, allocation-failure
// injection, the registry of MATLAB functions written in C++, and what the host shows a
// person (command window, warnings, dialogs). The seam's services themselves are declared in
// host/matrix.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/matrix.h"

namespace refhost {

// --- one MEX call as the host makes it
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
// mexFunction of the module as one call; plhs[0..max(nlhs,1)-1] that are set on return are
// handed to the caller (not reclaimed). A block-method call passes the block in plhs[1].
CallOutcome callMexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);
// Hands an array created inside a call to the caller: it is no longer reclaimed at the end.
void handToCaller(host::mxArray* array);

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
// sends them to standard error); null: nowhere.
void setEcho(std::function<void(const std::string& kind, const std::string& text)> echo);

// --- module life
// Module-wide state as at load: the module's own state, the host's locks, trap flag, lasterr,
// captured output and the at-exit function (which runs first, as at an unload).
void reloadModule();

}  // namespace refhost
