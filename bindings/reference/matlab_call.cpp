// Calling MATLAB: the registry of MATLAB functions written in C++, mexCallMATLAB with the trap
// flag, MATLAB errors and lasterr, warnings, and what the host shows a person.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "bindings/reference/array_store.h"

namespace refhost::detail {
namespace {

std::map<std::string, MatlabFunction>& registry() {
  static std::map<std::string, MatlabFunction> functions;
  static bool initialized = false;
  if (!initialized) {
    initialized = true;
    registerDefaultFunctions();
  }
  return functions;
}

int hostTrapFlag = 0;
std::string lastErrorText;
std::string commandWindowText;
std::vector<Warning> warningList;
std::vector<Dialog> dialogList;
std::function<void(const std::string&, const std::string&)> echoFunction;

void echo(const char* kind, const std::string& text) {
  if (echoFunction) echoFunction(kind, text);
}

// A MATLAB error met by mexCallMATLAB: lasterr, then a status (trapped) or the end of the call.
int callFailed(const MatlabError& error) {
  setLastError(error.text());
  if (hostTrapFlag != 0) return 1;
  throw MatlabError(error.identifier(), error.text());
}

// A result the caller will own: an array of the function's own frame, or else a copy (a
// function that answers one of its arguments or a value it keeps).
host::mxArray* ownedResult(host::mxArray* result, long frame) {
  if (result == nullptr) return nullptr;
  if (!isLive(result)) {
    std::fprintf(stderr, "reference host: a MATLAB function answered an array that is not alive\n");
    std::abort();
  }
  if (result->frame == frame && !result->persistent && result->owner == nullptr) return result;
  return host::mxDuplicateArray(result);
}

}  // namespace

void setLastError(const std::string& text) { lastErrorText = text; }

void appendCommandWindow(const std::string& text) {
  commandWindowText += text;
  echo("output", text);
}

void recordWarning(const std::string& identifier, const std::string& text) {
  warningList.push_back(Warning{identifier, text});
  echo("warning", text);
}

void recordDialog(const Dialog& dialog) {
  dialogList.push_back(dialog);
  echo("dialog", dialog.text);
}

void resetHostState() {
  hostTrapFlag = 0;
  lastErrorText.clear();
  commandWindowText.clear();
  warningList.clear();
  dialogList.clear();
}

}  // namespace refhost::detail

namespace host {

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName) {
  using namespace refhost::detail;
  if (nlhs < 0) nlhs = 0;
  if (nrhs < 0) nrhs = 0;
  for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
  std::string name = functionName != nullptr ? functionName : "";
  auto found = registry().find(name);
  if (found == registry().end()) {
    return callFailed(refhost::MatlabError("MATLAB:UndefinedFunction",
                                           "Undefined function or variable '" + name + "'."));
  }
  refhost::MatlabFunction function = found->second;  // the function may re-register itself
  std::vector<mxArray*> results(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
  // the function runs in a frame of its own, untrapped: what it forgets is reclaimed as
  // MATLAB's own temporaries; its results are handed to the calling frame
  int savedTrapFlag = hostTrapFlag;
  hostTrapFlag = 0;
  long frame = openFrame();
  struct Closer {
    long frame;
    int savedTrapFlag;
    bool closed = false;
    ~Closer() {
      if (!closed) {
        closeFrame(frame);
        hostTrapFlag = savedTrapFlag;
      }
    }
  } closer{frame, savedTrapFlag};
  try {
    function(nlhs, results.data(), nrhs, prhs);
    // every result first becomes the function's own (a copy may fail), then all are handed on
    for (int i = 0; i < nlhs; ++i) {
      results[static_cast<std::size_t>(i)] = ownedResult(results[static_cast<std::size_t>(i)], frame);
    }
  } catch (const refhost::MatlabError& error) {
    // whatever results the function had set go with its frame
    closer.closed = true;
    closeFrame(frame);
    hostTrapFlag = savedTrapFlag;
    return callFailed(error);
  }
  for (int i = 0; i < nlhs; ++i) handTo(results[static_cast<std::size_t>(i)], callerFrame());
  closer.closed = true;
  closeFrame(frame);
  hostTrapFlag = savedTrapFlag;
  for (int i = 0; i < nlhs; ++i) plhs[i] = results[static_cast<std::size_t>(i)];
  return 0;
}

void mexSetTrapFlag(int flag) { refhost::detail::hostTrapFlag = flag; }

void mexWarnMsgTxt(const char* text) {
  refhost::detail::recordWarning("", text != nullptr ? text : "");
}

}  // namespace host

namespace refhost {

void registerFunction(const std::string& name, MatlabFunction function) {
  detail::registry()[name] = std::move(function);
}

void unregisterFunction(const std::string& name) { detail::registry().erase(name); }

bool isFunctionRegistered(const std::string& name) { return detail::registry().count(name) != 0; }

MatlabFunction registeredFunction(const std::string& name) {
  auto found = detail::registry().find(name);
  return found == detail::registry().end() ? MatlabFunction{} : found->second;
}

void matlabError(const std::string& identifier, const std::string& text) {
  throw MatlabError(identifier, text);
}

std::string lastError() { return detail::lastErrorText; }

int trapFlag() { return detail::hostTrapFlag; }

std::string commandWindow() { return detail::commandWindowText; }
void clearCommandWindow() { detail::commandWindowText.clear(); }
const std::vector<Warning>& warnings() { return detail::warningList; }
void clearWarnings() { detail::warningList.clear(); }
const std::vector<Dialog>& dialogs() { return detail::dialogList; }

void setEcho(std::function<void(const std::string& kind, const std::string& text)> echo) {
  detail::echoFunction = std::move(echo);
}

}  // namespace refhost
