// Fuzz target: MATLAB-level calls of mexFunction with arbitrary argument arrays. Input: nlhs
// (0..3), nrhs (0..6), an allocation of the call made to fail (one in four inputs), then the
// arguments (fuzz_input.h). Each call must end normally or with a MATLAB error, leave nothing
// for the host to reclaim when it returned, leave no trap armed and the trap flag off, hand over
// only live arrays as results, and leave nothing alive once its results and arguments are
// destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/error_trap.h"
#include "fuzz/fuzz_input.h"

namespace {

const std::vector<const char*> kWords = {
    "sf_get_check_sum", "machine", "exportedFcn", "makefile", "chart", "target",
    "sf_mex_unlock", "get_autoinheritance_info", "get_eml_resolved_functions_info",
    "Quarvelin", "3tn5ZQS20tf3AyB29oPFhE", "gfjKFT2jSYidbsOEhkZfkB", "sf_debug_api",
    "get_data", "animation", "embedded.fi", "sf_get_check_sum_and_more_than_twenty",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::freshSession();
  const int arraysBefore = refhost::liveArrays();
  const int allocationsBefore = refhost::liveAllocations();
  {
    fuzz::Input input(data, size, kWords);
    const int nlhs = static_cast<int>(input.below(4));
    const int nrhs = static_cast<int>(input.below(7));
    const long failing = input.below(4) == 0 ? 1 + input.byte() : 0;
    std::vector<host::mxArray*> arguments;
    for (int k = 0; k < nrhs; ++k) arguments.push_back(input.array());
    std::vector<const host::mxArray*> prhs(arguments.begin(), arguments.end());
    std::vector<host::mxArray*> plhs(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);

    refhost::failAllocationAt(failing);
    refhost::CallOutcome outcome =
        refhost::callMexFunction(nlhs, plhs.data(), nrhs, prhs.empty() ? nullptr : prhs.data());
    refhost::failAllocationAt(0);
    fuzz::expectNothingReclaimed(outcome, "mexFunction");
    if (outcome.failed && outcome.error.empty()) fuzz::fault("a MATLAB error without a message");
    if (refhost::trapFlag() != 0) fuzz::fault("the host's trap flag was left set");
    if (quarvelin::currentLandingPoint() != nullptr) fuzz::fault("a landing point left armed");

    for (host::mxArray* result : plhs)
      if (result != nullptr) host::mxDestroyArray(result);
    for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
  }
  // a locked module is the module's own business; unlocking it is what an unload does
  fuzz::freshSession();
  fuzz::expectNothingLeaked(arraysBefore, allocationsBefore);
  return 0;
}
