// Memory and call frames: mxMalloc/mxCalloc/mxFree, persistence, the MEX call frames that
// reclaim what a call left behind, live counts, allocation-failure injection, mexErrMsgTxt and
// the module's life on the host (locks, at-exit function).
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "bindings/reference/array_store.h"

namespace refhost::detail {
namespace {

// Frame 0 stands for memory obtained outside any MEX call; since frame numbers start at 1, closing
// a frame does not reclaim it. A persistent block outlives its frame until mxFree.
struct MemoryBlock {
  long frame;
  bool persistent;
};

// Keyed by the address handed out. An entry lives exactly as long as its block, which lets mxFree
// detect foreign pointers and liveAllocations simply return the map's size.
std::unordered_map<void*, MemoryBlock>& memoryBlocks() {
  static std::unordered_map<void*, MemoryBlock> blocks;
  return blocks;
}

// The open frames, innermost last, each with the assignment count when it opened.
struct OpenFrame {
  long id;
  long assignmentsAtOpen;
};
std::vector<OpenFrame>& frameStack() {
  static std::vector<OpenFrame> frames;
  return frames;
}

long nextFrameId = 1;
long frameAssignments = 0;  // arrays and memory given to any frame, ever
long failureCountdown = 0;  // 0: no failure injected
long allocationCount = 0;
int locks = 0;
void (*atExitFunction)() = nullptr;

// Ends the process instead of throwing a MatlabError, which runMexCall would catch and report as
// an ordinary failed call.
[[noreturn]] void invalidPointer(const char* service, const void* pointer) {
  std::fprintf(stderr, "reference host: %s of memory that is not allocated (%p)\n", service,
               pointer);
  std::abort();
}

void* track(void* pointer) {
  // A failed malloc or calloc passes through as null and leaves no entry.
  if (pointer == nullptr) return nullptr;
  memoryBlocks().emplace(pointer, MemoryBlock{currentFrame(), false});
  noteFrameAssignment();
  return pointer;
}

}  // namespace

long currentFrame() { return frameStack().empty() ? 0 : frameStack().back().id; }

// With frames 4 and 7 open, 7 is current and 4 is the caller. With a single frame the caller is
// outside any call, hence 0.
long callerFrame() {
  const std::vector<OpenFrame>& frames = frameStack();
  return frames.size() < 2 ? 0 : frames[frames.size() - 2].id;
}

// Whatever gives an array or memory to a frame must report it here, because closeFrame skips its
// search when the count has not moved.
void noteFrameAssignment() { ++frameAssignments; }

bool allocationFails() {
  ++allocationCount;
  // A one-shot countdown: after failAllocationAt(3) two allocations pass, the third fails, and the
  // counter rests at 0. Every allocation must ask exactly once, or the numbering shifts.
  if (failureCountdown > 0 && --failureCountdown == 0) return true;
  return false;
}

void outOfMemory() { throw MatlabError("MATLAB:nomem", kOutOfMemoryMessage); }

void handTo(host::mxArray* array, long frame) {
  // Only an array still owned by the current frame moves. The same array listed twice among the
  // results is therefore handed over once, and the second request does nothing.
  if (array != nullptr && isLive(array) && array->frame == currentFrame()) {
    array->frame = frame;
    noteFrameAssignment();
  }
}

long openFrame() {
  long id = nextFrameId++;
  frameStack().push_back(OpenFrame{id, frameAssignments});
  return id;
}

FrameCounts closeFrame(long frame) {
  std::vector<OpenFrame>& frames = frameStack();
  if (frames.empty() || frames.back().id != frame) {
    std::fprintf(stderr, "reference host: call frames closed out of order\n");
    std::abort();
  }
  // Read before the pop removes the entry. Assignments made in nested frames also move the count,
  // which costs a needless search but loses nothing.
  const bool assigned = frameAssignments != frames.back().assignmentsAtOpen;
  frames.pop_back();
  FrameCounts counts;
  // frame numbers are never reused: with no assignment since it opened, nothing is the frame's
  if (!assigned) return counts;
  counts.arrays = reclaimArrays(frame);
  // Pointers are collected first, since erasing an entry during the loop would invalidate the
  // iterator standing on it.
  std::vector<void*> forgotten;
  for (const auto& [pointer, block] : memoryBlocks()) {
    if (block.frame == frame && !block.persistent) forgotten.push_back(pointer);
  }
  for (void* pointer : forgotten) {
    memoryBlocks().erase(pointer);
    std::free(pointer);
  }
  counts.allocations = static_cast<int>(forgotten.size());
  return counts;
}

// Hands back the at-exit function and forgets it, so it runs at most once per registration.
// reloadModule calls this twice; the second call discards locks or an at-exit function set while
// the first one ran.
void (*resetModuleLife())() {
  locks = 0;
  failureCountdown = 0;
  void (*function)() = atExitFunction;
  atExitFunction = nullptr;
  return function;
}

}  // namespace refhost::detail

namespace host {

void* mxMalloc(std::size_t size) {
  if (refhost::detail::allocationFails()) return nullptr;
  // A zero size still asks for one byte, so the caller gets a distinct non-null pointer that can
  // be tracked and freed.
  return refhost::detail::track(std::malloc(size == 0 ? 1 : size));
}

void* mxCalloc(std::size_t count, std::size_t size) {
  if (refhost::detail::allocationFails()) return nullptr;
  // Dividing avoids the overflow that count * size could have. With a 64-bit size_t, 2^61 elements
  // of 16 bytes exceed the quotient 2^60 - 1 and answer null.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  if (count == 0 || size == 0) return refhost::detail::track(std::calloc(1, 1));
  return refhost::detail::track(std::calloc(count, size));
}

void mxFree(void* pointer) {
  if (pointer == nullptr) return;
  auto& blocks = refhost::detail::memoryBlocks();
  auto found = blocks.find(pointer);
  if (found == blocks.end()) refhost::detail::invalidPointer("mxFree", pointer);
  // The entry has to go with the block: the allocator may reuse the address, and emplace in track
  // would not replace a stale entry.
  blocks.erase(found);
  std::free(pointer);
}

void mexMakeArrayPersistent(mxArray* array) {
  if (array == nullptr) return;
  // Checked before the array is touched, because the flag below is written straight into it.
  if (!refhost::detail::isLive(array)) {
    std::fprintf(stderr, "reference host: mexMakeArrayPersistent of an array that is not alive\n");
    std::abort();
  }
  array->persistent = true;
}

void mexMakeMemoryPersistent(void* pointer) {
  if (pointer == nullptr) return;
  auto& blocks = refhost::detail::memoryBlocks();
  auto found = blocks.find(pointer);
  if (found == blocks.end()) refhost::detail::invalidPointer("mexMakeMemoryPersistent", pointer);
  found->second.persistent = true;
}

void mexErrMsgTxt(const char* text) { throw refhost::MatlabError("", text != nullptr ? text : ""); }

void mexLock() { ++refhost::detail::locks; }
void mexUnlock() {
  // Locks nest, and a surplus unlock is ignored, so the count stays at 0 or above.
  if (refhost::detail::locks > 0) --refhost::detail::locks;
}
bool mexIsLocked() { return refhost::detail::locks > 0; }

int mexAtExit(void (*exitFunction)()) {
  // One function is kept: a later call replaces the earlier one, and null removes it.
  refhost::detail::atExitFunction = exitFunction;
  return 0;
}

}  // namespace host

namespace refhost {

// Passing the address of `body` is enough because the call finishes before this function returns.
// The const_cast only gets it through the void pointer; the lambda restores the const.
CallOutcome runMexCall(const std::function<void()>& body) {
  return runMexCall(
      [](void* context) { (*static_cast<const std::function<void()>*>(context))(); },
      const_cast<std::function<void()>*>(&body));
}

CallOutcome runMexCall(void (*body)(void* context), void* context) {
  CallOutcome outcome;
  long frame = detail::openFrame();
  // closes the frame on any other way out (an exception that is not the host's passes on)
  struct Closer {
    long frame;
    bool closed = false;
    ~Closer() {
      if (!closed) detail::closeFrame(frame);
    }
  } closer{frame};
  try {
    body(context);
  } catch (const MatlabError& error) {
    outcome.failed = true;
    outcome.error = error.text();
    // Stored so that a later "lasterr" reports the error that ended this call.
    detail::setLastError(error.text());
  }
  // Set before the explicit close, so the destructor does not close the frame again; closeFrame
  // would abort on a frame that is no longer innermost.
  closer.closed = true;
  detail::FrameCounts counts = detail::closeFrame(frame);
  outcome.reclaimedArrays = counts.arrays;
  outcome.reclaimedAllocations = counts.allocations;
  return outcome;
}

// Has to be called from within the running body, while the array's frame is still the current one.
void handToCaller(host::mxArray* array) { detail::handTo(array, detail::callerFrame()); }

bool insideMexCall() { return detail::currentFrame() != 0; }

int liveAllocations() { return static_cast<int>(detail::memoryBlocks().size()); }
int lockCount() { return detail::locks; }

void failAllocationAt(long n) { detail::failureCountdown = n > 0 ? n : 0; }
long allocationsSoFar() { return detail::allocationCount; }
void resetAllocationCount() { detail::allocationCount = 0; }

}  // namespace refhost
