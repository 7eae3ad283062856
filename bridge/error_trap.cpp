// The module-wide error state and the raise-and-land protocol: prefix, message buffer,
// landing point, hooks, the module's record of the trap flag and the per-call trap scope.
#include "bridge/error_trap.h"

#include <cstring>

#include "bridge/bounded_text.h"
#include "host/matrix.h"

namespace quarvelin {

namespace {

// The ErrorTrap: one per loaded module, everything empty or none at load.
struct ErrorTrapState {
  char messageBuffer[kMessageBufferSize];
  char errorPrefix[kErrorPrefixSize];
  LandingPoint* landingPoint;
  MessageHook errorHook;
  MessageHook callFailureHook;
  int trapFlag;  // what the module last told the host through mexSetTrapFlag
};

ErrorTrapState trap = {{0}, {0}, nullptr, nullptr, nullptr, 0};

constexpr const char* kUnknownError = "Unknown MATLAB error encountered.";

}  // namespace

// Copies at most 255 characters of `text` into the prefix; null gives an empty prefix.
void setErrorPrefix(const char* text) {
  copyBounded(trap.errorPrefix, sizeof trap.errorPrefix, text);
}

// The current prefix (the state's own buffer).
const char* errorPrefixText() { return trap.errorPrefix; }

// Empty prefix and message, no landing point, no hooks.
void resetErrorTrap() {
  trap.errorPrefix[0] = '\0';
  trap.messageBuffer[0] = '\0';
  trap.landingPoint = nullptr;
  trap.errorHook = nullptr;
  trap.callFailureHook = nullptr;
}

LandingPoint* currentLandingPoint() { return trap.landingPoint; }

void setLandingPoint(LandingPoint* point) { trap.landingPoint = point; }

void clearMessage() { trap.messageBuffer[0] = '\0'; }

// The message buffer itself; callers keep the reference.
char* messageText() { return trap.messageBuffer; }

// With a format: the buffer becomes prefix + formatted text, cut at 4095 characters. The text
// is formatted aside first, so an argument may be the buffer itself. Without a format: an
// empty buffer becomes "Unknown MATLAB error encountered.", any other is kept. Answers the
// buffer.
const char* composeMessageV(const char* format, std::va_list arguments) {
  if (format == nullptr) {
    if (trap.messageBuffer[0] == '\0') {
      copyBounded(trap.messageBuffer, sizeof trap.messageBuffer, kUnknownError);
    }
    return trap.messageBuffer;
  }
  char text[kMessageBufferSize];
  formatIntoV(text, sizeof text, format, arguments);
  copyBounded(trap.messageBuffer, sizeof trap.messageBuffer, trap.errorPrefix);
  std::size_t used = std::strlen(trap.messageBuffer);
  copyBounded(trap.messageBuffer + used, sizeof trap.messageBuffer - used, text);
  return trap.messageBuffer;
}

const char* composeMessage(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const char* message = composeMessageV(format, arguments);
  va_end(arguments);
  return message;
}

namespace {

[[noreturn]] void raiseComposed() {
  if (trap.errorHook != nullptr) trap.errorHook(trap.messageBuffer);
  unwindTrap(kTrapErrorWithMessage);
}

}  // namespace

// Composes prefix + text, tells the error hook, lands in the innermost trap. Never returns.
void raiseError(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  composeMessageV(format, arguments);
  va_end(arguments);
  raiseComposed();
}

// Raises what the buffer holds ("Unknown MATLAB error encountered." when it is empty).
void raiseError() {
  std::va_list unused{};
  composeMessageV(nullptr, unused);
  raiseComposed();
}

// Lands in the innermost armed trap with `status`; with none armed, ends the MEX call with the
// buffer's text.
void unwindTrap(int status) {
  if (trap.landingPoint != nullptr) throw TrapLanding{trap.landingPoint, status};
  host::mexErrMsgTxt(trap.messageBuffer);
}

// Tells the call-failure hook, then raises the message the failed call composed.
void raiseAfterCallFailure() {
  if (trap.callFailureHook != nullptr) trap.callFailureHook(trap.messageBuffer);
  raiseError();
}

// Ends the MEX call with `text`, or with the buffer's text when none is given.
void leaveWithError(const char* text) {
  host::mexErrMsgTxt(text != nullptr ? text : trap.messageBuffer);
}

void setErrorHook(MessageHook hook) { trap.errorHook = hook; }

void setCallFailureHook(MessageHook hook) { trap.callFailureHook = hook; }

int trapFlag() { return trap.trapFlag; }

// Sets the host's trap flag and keeps the module's record of it.
void setTrapFlag(int flag) {
  host::mexSetTrapFlag(flag);
  trap.trapFlag = flag;
}

// Remembers the landing point and the trap flag the call found, then starts it fresh: no trap
// armed, an empty message, the trap flag off.
TrapStateScope::TrapStateScope()
    : savedLandingPoint_(trap.landingPoint), savedTrapFlag_(trap.trapFlag) {
  trap.landingPoint = nullptr;
  clearMessage();
  if (trap.trapFlag != 0) setTrapFlag(0);
}

// Puts back what the call found, on a normal return and while any exception passes.
TrapStateScope::~TrapStateScope() {
  trap.landingPoint = savedLandingPoint_;
  if (trap.trapFlag != savedTrapFlag_) setTrapFlag(savedTrapFlag_);
}

// Everything as at load; the host's own flag is the host's to reset.
void resetErrorTrapForLoad() {
  resetErrorTrap();
  trap.trapFlag = 0;
}

}  // namespace quarvelin
