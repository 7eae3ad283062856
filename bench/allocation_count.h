// Heap allocations of the benchmark program, counted so that each benchmark can report how many
// one iteration makes.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Every malloc, calloc, realloc and aligned allocation of the process so far; operator new
// comes through malloc and is counted with it.
long heapAllocations();

// Counts the heap allocations and the reference host's own allocations (its mxMalloc,
// mxCalloc and array creations) from construction to `report`, which sets them per iteration
// as the counters "allocs" and "host_allocs".
class AllocationCount {
 public:
  AllocationCount();
  void report(benchmark::State& state) const;

 private:
  long heapAtStart_;
  long hostAtStart_;
};

}  // namespace bench
