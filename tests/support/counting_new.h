// The program's own operator new and delete, which count the news made while asked to: for the
// tests that show a path allocates nothing. Include it in exactly one file of a test program
// (the replacement allocation functions are the program's, once).
#pragma once

#include <cstdlib>
#include <new>

namespace testsupport {
inline bool countingNew = false;
inline long newCalls = 0;

// The operator news `work` makes.
template <typename Work>
long newsDuring(Work work) {
  newCalls = 0;
  countingNew = true;
  work();
  countingNew = false;
  return newCalls;
}
}  // namespace testsupport

// (GCC cannot see that these new and delete belong together.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (testsupport::countingNew) ++testsupport::newCalls;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
