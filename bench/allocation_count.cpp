// The process's allocation functions, counting each call before passing it on to the C
// library's own allocator (glibc's __libc_ entries), and the counters the benchmarks report.
#include "bench/allocation_count.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "bindings/reference/reference_host.h"

namespace {
// Replaces the C allocation functions for the whole process so that benchmarks can report
// allocations per iteration. Each replacement raises one shared counter and forwards the call;
// AllocationCount notes the counter at construction and reports the growth.
long allocations = 0;  // zero before any constructor runs
}  // namespace

extern "C" {
// Forwarding to these entries instead of malloc itself keeps the replacements from calling
// themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept {
  ++allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  ++allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  // One call counts once, whether or not the block moves.
  ++allocations;
  return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  void* pointer = __libc_memalign(alignment, size);
  // posix_memalign returns its error code, and on failure the caller's pointer is left unchanged.
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}
// Not counted, but replaced with the others so that blocks return to the allocator they came from.
void free(void* pointer) noexcept { __libc_free(pointer); }
}

namespace bench {

long heapAllocations() { return allocations; }

AllocationCount::AllocationCount()
    : heapAtStart_(heapAllocations()), hostAtStart_(refhost::allocationsSoFar()) {}

void AllocationCount::report(benchmark::State& state) const {
  // Both differences are taken before the counters are stored, because adding entries to
  // state.counters can itself allocate. With kAvgIterations, 3000 allocations over 1000 iterations
  // are reported as 3.
  const double heap = static_cast<double>(heapAllocations() - heapAtStart_);
  const double host = static_cast<double>(refhost::allocationsSoFar() - hostAtStart_);
  state.counters["allocs"] = benchmark::Counter(heap, benchmark::Counter::kAvgIterations);
  state.counters["host_allocs"] = benchmark::Counter(host, benchmark::Counter::kAvgIterations);
}

}  // namespace bench
