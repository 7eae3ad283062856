// The block driver: calls the module's mexFunction for a block as Simulink does.
#include "refhost/mex/reference_host.h"
#include "refhost/sim/block_state.h"

namespace refhost {

// Runs one Simulink method call: nlhs -1, the block in plhs[1], the flag as a 1-by-1 double in
// prhs[3] (prhs[0..2] empty doubles). The root's error status is cleared before the call and
// copied when it returns (a status left on the block itself is a host fault); the four inputs
// are the host's and destroyed afterwards.
Block::Outcome Block::call(double flag) {
  BlockState& s = *state_;
  s.root.errorStatus = nullptr;
  s.record.errorStatus = nullptr;
  s.errorStatusCopy.clear();

  host::mxArray* inputs[4] = {
      host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
      host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
      host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
      host::mxCreateDoubleScalar(flag),
  };
  for (host::mxArray* input : inputs) host::mexMakeArrayPersistent(input);
  host::mxArray* outputs[2] = {nullptr, reinterpret_cast<host::mxArray*>(&s.record)};
  const host::mxArray* prhs[4] = {inputs[0], inputs[1], inputs[2], inputs[3]};

  CallOutcome outcome = callMexFunction(-1, outputs, 4, prhs);

  for (host::mxArray* input : inputs) host::mxDestroyArray(input);
  if (outputs[0]) host::mxDestroyArray(outputs[0]);  // a block method answers nothing
  if (s.root.errorStatus) s.errorStatusCopy = s.root.errorStatus;
  // Simulink reads the status of the root only; one left on the block itself is lost
  if (s.record.errorStatus)
    s.fault(std::string("error status set on the block instead of its root: ") + s.record.errorStatus);
  return Outcome{outcome.failed, outcome.error, outcome.reclaimedArrays,
                 outcome.reclaimedAllocations};
}

}  // namespace refhost
