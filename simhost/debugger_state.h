// The reference debugger's shared internals: one operation as the run-time sees it, the
// switches that decide who observes, and the recording and coverage store behind them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simhost/reference_block.h"

namespace refhost::debugger {

inline constexpr int kMaxNumbers = 24;  // the most numeric arguments any operation has

// One debug_ operation, pointing into the caller's frame (nothing is copied until stored).
struct Operation {
  const char* op;  // without the "debug_" prefix; a literal
  const double* numbers;
  int count;
  const char* text = nullptr;
  void* address = nullptr;
  host::MarshalOut marshalOut = nullptr;
  host::MarshalIn marshalIn = nullptr;
  host::SimBlock* block = nullptr;
};

// Who observes: recording, coverage collection, a debugged instance, decision counting.
// host::debug_observing is true exactly while one of them is on, host::debug_tracing while one
// but counting is (counting sees only the script decisions), host::debug_checking while
// recording or debugging is (coverage and counting need no index check).
struct Switches {
  bool recording = false;
  bool coverage = false;
  bool debugged = false;
  bool counting = false;
  int countedDecision = 1;  // the decision that counting tallies
};
inline Switches& switches() {
  static Switches s;  // constant-initialized: read without a guard
  return s;
}
// Whether any operation is kept or handed on (recording, a debugged instance); coverage alone
// only counts lines and decisions.
inline bool keepsOperations() {
  const Switches& s = switches();
  return s.recording || s.debugged;
}
void updateObserving();
// Forgets the symbol scopes of the step being run: nothing can ask for them any more (nothing
// keeps operations), and a step that ends unobserved does not pop them.
void forgetStepScopes();

// Appends the operation to the recording (a no-op while recording is off).
void store(const Operation& operation);
// Coverage counts of a chart (no-ops while coverage collection is off).
void countLine(std::uint32_t chart, int line);
void countDecision(std::uint32_t chart, int decision, int value);
// The tally of the counted decision (a no-op while counting is off or for another decision).
void tallyDecision(std::uint32_t chart, int decision, int value);
// Recording, coverage and decision counting as at start.
void resetRecordingAndCoverage();

}  // namespace refhost::debugger
