// The module-wide error state: error prefix, message buffer, the innermost landing point and
// the debugger's hooks; the raise-and-land protocol; the other message channels.
//
// A raise composes one message (prefix + text) into the fixed buffer and lands in the
// innermost armed trap. A landing is a C++ exception of the module's own type, caught only by
// `runProtected` (where a trap is armed) and at the module entry; a host's own exceptions pass
// untouched. With no trap armed, a raise ends the MEX call through mexErrMsgTxt.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "host/simblock.h"

namespace quarvelin {

inline constexpr std::size_t kMessageBufferSize = 4096;   // 4095 characters and a terminator
inline constexpr std::size_t kErrorPrefixSize = 256;      // 255 characters and a terminator
inline constexpr std::size_t kCommandWindowBufferSize = 1024;  // 1023 characters
inline constexpr std::size_t kWarningBufferSize = 4096;        // 4095 characters
// The source name that the bridge's own consistency checks report.
inline constexpr const char* kBridgeSourceName = "sfc_mex";

// A landing point lives in the frame of the code that armed it; the state only points to it.
struct LandingPoint {
  LandingPoint* previous;  // the landing point that was current when this one was armed
};

using MessageHook = void (*)(const char* message);

// The status with which a trap's work ends: it returned, or a raise landed there with the
// message in the buffer.
inline constexpr int kTrapReturned = 0;
inline constexpr int kTrapErrorWithMessage = 1;

void setErrorPrefix(const char* text);
const char* errorPrefixText();
void resetErrorTrap();
LandingPoint* currentLandingPoint();
void setLandingPoint(LandingPoint* point);
void clearMessage();
char* messageText();

// With a format: buffer = prefix + formatted text, cut to fit. Without (null): the buffer
// stays as it is, or becomes "Unknown MATLAB error encountered." when empty.
const char* composeMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* composeMessageV(const char* format, std::va_list arguments);

[[noreturn]] void raiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void raiseError();  // no format: raises what the buffer holds
[[noreturn]] void unwindTrap(int status);
[[noreturn]] void raiseAfterCallFailure();
[[noreturn]] void leaveWithError(const char* text);  // null: the buffer's text

const char* reportBlockError(host::SimBlock* block, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void reportDirectCall(host::SimBlock* block, const char* method, const char* module);
void printToCommandWindow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void issueWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void assertionFailed(const char* expression, const char* file, int line,
                                  const char* message);

void setErrorHook(MessageHook hook);
void setCallFailureHook(MessageHook hook);

// The landing exception; only the trap machinery throws and catches it.
struct TrapLanding {
  LandingPoint* target;
  int status;
};

// Arms a landing point in this frame, runs `work`, restores the previous landing point on both
// paths. Answers kTrapReturned when the work returned, or the status of the raise that landed
// here.
template <class Work>
int runProtected(Work&& work) {
  LandingPoint here{currentLandingPoint()};
  setLandingPoint(&here);
  clearMessage();
  int status = kTrapReturned;
  try {
    work();
  } catch (const TrapLanding& landing) {
    if (landing.target != &here) {
      setLandingPoint(here.previous);
      throw;
    }
    status = landing.status;
  } catch (...) {
    setLandingPoint(here.previous);
    throw;
  }
  setLandingPoint(here.previous);
  return status;
}

// The trap state a MEX call finds on entry (landing point and trap flag); restored by the
// destructor, so it also runs when a host's exception passes through.
class TrapStateScope {
 public:
  TrapStateScope();
  ~TrapStateScope();
  TrapStateScope(const TrapStateScope&) = delete;
  TrapStateScope& operator=(const TrapStateScope&) = delete;

 private:
  LandingPoint* savedLandingPoint_;
  int savedTrapFlag_;
};

// The module's own record of the host's trap flag (set through setTrapFlag only).
int trapFlag();
void setTrapFlag(int flag);

// Module-wide state as at load (used by the reference host to simulate a fresh load).
void resetErrorTrapForLoad();

}  // namespace quarvelin
