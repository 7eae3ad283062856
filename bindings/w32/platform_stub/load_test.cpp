// Loads the shipped library as MATLAB would, with the platform's libraries stood in for
// (platform_stub.cpp behind forwarding libraries of the platform's names), and calls its
// entry: "sf_get_check_sum" must answer the machine's four check sums, and the call must
// leave no array or memory behind.
// Usage: quarvelin_w32_load_test PATH/Quarvelin_sfun.mexw32
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bindings/w32/platform_api.h"

using host::mxArray;
namespace api = host::platform;

extern "C" {
// Returns 0 when body returned and 1 when a host error cut it short, with the error text cut to
// fit size. The number of arrays and allocations the host had to reclaim goes to leftBehind.
int stub_run_mex_call(void (*body)(void*), void* context, char* error, std::size_t size,
                      int* leftBehind);
int stub_live_arrays(void);
}

namespace {

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Carries the entry in and the answer out, because the body passed to stub_run_mex_call gets
// nothing but a void pointer.
struct CheckSumCall {
  MexFunction entry;
  double sums[4];
  std::size_t count;
  bool isDouble;
};

void callCheckSum(void* context) {
  auto* call = static_cast<CheckSumCall*>(context);
  const mxArray* prhs[1] = {api::mxCreateString("sf_get_check_sum")};
  mxArray* plhs[1] = {nullptr};
  call->entry(1, plhs, 1, prhs);
  // The caller owns the input, so it is destroyed here; otherwise it would count as left behind by
  // the library.
  api::mxDestroyArray(const_cast<mxArray*>(prhs[0]));
  // With no output, count stays 0 and isDouble false, which main then reports as a wrong answer.
  if (plhs[0] == nullptr) return;
  call->isDouble = api::mxGetClassID(plhs[0]) == host::mxDOUBLE_CLASS;
  call->count = api::mxGetNumberOfElements(plhs[0]);
  // Copied before the array is destroyed, and only when there are exactly four doubles to fill
  // sums.
  if (call->isDouble && call->count == 4) std::memcpy(call->sums, api::mxGetPr(plhs[0]), sizeof call->sums);
  api::mxDestroyArray(plhs[0]);
}

}  // namespace

// Exits with 2 for wrong usage, 1 for a failed check and 0 when everything passed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH/Quarvelin_sfun.mexw32\n", argv[0]);
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::printf("FAILED: %s does not load (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  auto entry = reinterpret_cast<MexFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "mexFunction")));
  if (entry == nullptr) {
    std::printf("FAILED: %s has no entry mexFunction\n", argv[1]);
    return 1;
  }

  // Taken after loading, so whatever the library allocates while loading is not counted against
  // the call.
  const int liveBefore = stub_live_arrays();
  CheckSumCall call{entry, {0, 0, 0, 0}, 0, false};
  char error[512];
  int leftBehind = 0;
  const int failed = stub_run_mex_call(callCheckSum, &call, error, sizeof error, &leftBehind);
  const double expected[4] = {4050858978.0, 365811183.0, 3260325278.0, 2647804772.0};
  int status = 0;
  if (failed) {
    std::printf("FAILED: the call ended with the error \"%s\"\n", error);
    status = 1;
  } else if (!call.isDouble || call.count != 4 || std::memcmp(call.sums, expected, sizeof expected) != 0) {
    std::printf("FAILED: sf_get_check_sum answered %zu elements (double: %d): %.17g %.17g %.17g %.17g\n",
                call.count, call.isDouble ? 1 : 0, call.sums[0], call.sums[1], call.sums[2],
                call.sums[3]);
    status = 1;
  }
  // Checked even after a failed call. The first test catches what the host reclaimed, the second
  // what outlived the call, such as persistent arrays.
  if (leftBehind != 0 || stub_live_arrays() != liveBefore) {
    std::printf("FAILED: the call left %d arrays or allocations behind\n", leftBehind);
    status = 1;
  }
  if (status == 0)
    std::printf("loaded %s; sf_get_check_sum answered %.0f %.0f %.0f %.0f\n", argv[1], call.sums[0],
                call.sums[1], call.sums[2], call.sums[3]);
  FreeLibrary(library);
  return status;
}
