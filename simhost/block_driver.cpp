// The block driver: calls the module's mexFunction for a block as Simulink does.
#include <cmath>
#include <utility>

#include "bindings/reference/reference_host.h"
#include "simhost/block_state.h"

namespace refhost {

namespace {

constexpr double kTerminateFlag = 107;

}  // namespace

// Destroys the driver's right-hand arguments of a block (until the next call makes them anew).
void releaseCallArguments(BlockState& s) {
  for (host::mxArray*& argument : s.callArguments) {
    if (argument) host::mxDestroyArray(argument);
    argument = nullptr;
  }
}

// Runs one Simulink method call: nlhs -1, the block in plhs[1], the flag as a 1-by-1 double in
// prhs[3] (prhs[0..2] empty doubles). The root's error status is cleared before the call and
// copied when it returns (a status left on the block itself is a host fault). The four inputs
// are the host's: made at the block's first call and kept, as Simulink keeps its own, so that
// an output call costs no array of the host's; a terminate call destroys them when it returns.
Block::Outcome Block::call(double flag) {
  BlockState& s = *state_;
  s.root.errorStatus = nullptr;
  s.record.errorStatus = nullptr;
  s.errorStatusCopy.clear();

  host::mxArray** inputs = s.callArguments;
  if (inputs[0] == nullptr) {
    for (int k = 0; k < 3; ++k) inputs[k] = host::mxCreateDoubleMatrix(0, 0, host::mxREAL);
    inputs[3] = host::mxCreateDoubleScalar(flag);
    for (int k = 0; k < 4; ++k) host::mexMakeArrayPersistent(inputs[k]);
  }
  host::mxGetPr(inputs[3])[0] = flag;
  host::mxArray* outputs[2] = {nullptr, reinterpret_cast<host::mxArray*>(&s.record)};
  const host::mxArray* prhs[4] = {inputs[0], inputs[1], inputs[2], inputs[3]};

  CallOutcome outcome = callMexFunction(-1, outputs, 4, prhs);

  if (std::trunc(flag) == kTerminateFlag) releaseCallArguments(s);
  if (outputs[0]) host::mxDestroyArray(outputs[0]);  // a block method answers nothing
  if (s.root.errorStatus) s.errorStatusCopy = s.root.errorStatus;
  // Simulink reads the status of the root only; one left on the block itself is lost
  if (s.record.errorStatus)
    s.fault(std::string("error status set on the block instead of its root: ") + s.record.errorStatus);
  return Outcome{outcome.failed, std::move(outcome.error), outcome.reclaimedArrays,
                 outcome.reclaimedAllocations};
}

}  // namespace refhost
