// One call of the module's mexFunction as the host makes it, with its results handed on.
// Apart from the rest, so that programs that never call the module need not link it.
#include "gateway/simulink.h"
#include "refhost/mex/array_store.h"

namespace refhost {

CallOutcome callMexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  // the results the module set are the caller's; a block-method call's plhs[1] is the block
  int results = nlhs > 1 ? nlhs : 1;
  CallOutcome outcome = runMexCall([&] {
    mexFunction(nlhs, plhs, nrhs, prhs);
    for (int i = 0; i < results; ++i) {
      if (plhs[i] != nullptr && detail::isLive(plhs[i])) handToCaller(plhs[i]);
    }
  });
  // results of a call that failed were reclaimed with it: none reaches the caller
  if (outcome.failed) {
    for (int i = 0; i < results; ++i) plhs[i] = nullptr;
  }
  return outcome;
}

}  // namespace refhost
