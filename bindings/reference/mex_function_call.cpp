// One call of the module's mexFunction as the host makes it, with its results handed on.
// Apart from the rest, so that programs that never call the module need not link it.
#include "bindings/reference/array_store.h"
#include "gateway/simulink.h"

namespace refhost {

CallOutcome callMexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  // the results the module set are the caller's; a block-method call's plhs[1] is the block
  int results = nlhs > 1 ? nlhs : 1;
  // the call's arguments in one record on this frame, handed to the body by pointer: a call
  // allocates and wraps nothing of its own
  struct Call {
    int nlhs;
    host::mxArray** plhs;
    int nrhs;
    const host::mxArray** prhs;
    int results;
  } call{nlhs, plhs, nrhs, prhs, results};
  CallOutcome outcome = runMexCall(
      [](void* context) {
        const Call& c = *static_cast<const Call*>(context);
        mexFunction(c.nlhs, c.plhs, c.nrhs, c.prhs);
        for (int i = 0; i < c.results; ++i) {
          if (c.plhs[i] != nullptr && detail::isLive(c.plhs[i])) handToCaller(c.plhs[i]);
        }
      },
      &call);
  // results of a call that failed were reclaimed with it: none reaches the caller
  if (outcome.failed) {
    for (int i = 0; i < results; ++i) plhs[i] = nullptr;
  }
  return outcome;
}

}  // namespace refhost
