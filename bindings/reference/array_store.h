// The reference host's array record and the store's internals shared by bindings/reference
// only (never included by the module, by simhost/ or by tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"

namespace host {

// One MATLAB array of the reference host.
struct mxArray {
  mxClassID classId = mxDOUBLE_CLASS;
  bool complex = false;
  bool sparse = false;                  // a flag only: elements are stored densely
  std::vector<mwSize> dims{0, 0};       // at least two; no trailing singletons beyond two
  std::vector<std::uint64_t> real;      // element storage (8-byte aligned), column-major
  std::vector<std::uint64_t> imag;      // imaginary parts of a complex array
  std::vector<std::string> fieldNames;  // struct: the fields in their order
  std::vector<mxArray*> slots;          // struct: element * fieldCount + field; cell: elements
  std::string className;                // object, enumeration and function handle
  std::string functionName;             // function handle: the function it designates
  mxArray* wrapped = nullptr;           // object: its value; enumeration: its underlying array
  bool enumeration = false;
  const mxArray* target = nullptr;      // a reference: the array it designates (not owned)
  mxArray* owner = nullptr;             // the container (struct, cell, object) that owns it
  long frame = 0;                       // the call frame it belongs to; 0: outside any call
  bool persistent = false;
};

}  // namespace host

namespace refhost::detail {

// The array a handle designates: the target of a reference, the array itself otherwise.
inline const host::mxArray* seen(const host::mxArray* array) {
  return array != nullptr && array->target != nullptr ? array->target : array;
}
inline host::mxArray* seenMutable(const host::mxArray* array) {
  return const_cast<host::mxArray*>(seen(array));
}

std::size_t elementSize(host::mxClassID classId);
std::size_t elementCount(const host::mxArray* array);  // of the array itself (no reference)
bool isNumericClass(host::mxClassID classId);
// A MATLAB field name: a letter, then letters, digits and underscores, at most 63 in all.
bool isValidFieldName(const char* name);

// A new live array of `classId`, real, with the given sizes and zeroed storage, belonging to
// the current call frame. Counts as one allocation; an injected or real failure ends the call
// with the out-of-memory error.
host::mxArray* newArray(host::mxClassID classId, host::mwSize ndim, const host::mwSize* dims,
                        bool complex = false);
// Sizes as MATLAB keeps them: fewer than two padded (0 sizes: 0-by-0, one size n: n-by-1),
// trailing singletons beyond the second dropped.
std::vector<host::mwSize> normalizedDims(host::mwSize ndim, const host::mwSize* dims);
bool isLive(const host::mxArray* array);
int liveArrayCount();
// Destroys the top-level, non-persistent arrays of `frame`; answers how many.
int reclaimArrays(long frame);
// Destroys an array and its contents (no container bookkeeping of the array itself).
void destroyTree(host::mxArray* array);

// A container takes `value` over; `release` hands a value back to the current call frame
// (a value taken out of a container that the caller may forget).
void adopt(host::mxArray* container, host::mxArray* value);
void release(host::mxArray* value);

// Call frames: 0 outside any call.
long currentFrame();
long callerFrame();
// Counts one array or memory block given to the current frame (created in it, handed to it,
// released into it): a frame closed with no assignment during its life has nothing to reclaim.
void noteFrameAssignment();

// Counts one allocation; true when this one must fail (injected failure).
bool allocationFails();
[[noreturn]] void outOfMemory();
void setLastError(const std::string& text);

// Moves an array of the running frame into `frame` (results handed to a caller).
void handTo(host::mxArray* array, long frame);
// A call frame: opened on entry, closed (innermost first) on the way out, on every path;
// closing reclaims the frame's non-persistent arrays and memory and answers their counts.
struct FrameCounts {
  int arrays = 0;
  int allocations = 0;
};
long openFrame();
FrameCounts closeFrame(long frame);

// What a person sees: each also goes to the echo.
void appendCommandWindow(const std::string& text);
void recordWarning(const std::string& identifier, const std::string& text);
void recordDialog(const Dialog& dialog);

// Registers the stand-in MATLAB functions (called once, when the registry is first used).
void registerDefaultFunctions();
// Clears what the host shows a person and the host's MATLAB state: trap flag, lasterr,
// command window, warnings, dialogs (reloadModule).
void resetHostState();
// Clears the module's life on the host: locks, failure injection; answers the at-exit
// function stored by mexAtExit (null when none) and forgets it.
void (*resetModuleLife())();

}  // namespace refhost::detail
