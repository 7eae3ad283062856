// Parameter access and the debugger's call-backs: the index-guarded dialog parameter, the
// debugger view flag, a block's chart instance and the name-capture post-processing.
#include "bridge/error_trap.h"
#include "bridge/matlab_call.h"
#include "charts/chart_ops.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

// Set to 1 by the debugger run-time around its data-viewing commands; the module never tests it.
std::uint8_t debuggerViewFlag = 0;

}  // namespace

// A new array (owned by the caller) holding dialog parameter `index` of the block, as it is
// (`asIs`) or converted to double by MATLAB; null when the conversion fails. Raises for an
// index outside the block's dialog parameters, a negative one with a text of its own.
host::mxArray* guardedDialogParameter(host::SimBlock* block, int index, bool asIs) {
  const int count = host::dialogParameterCount(block);
  if (index < 0) raiseError("Internal Error: paramsIndex = %d < 0\n", index);
  if (index >= count)
    raiseError("Internal Error: paramsIndex = %d >= paramsCount = %d\n", index, count);
  const host::mxArray* parameter = host::dialogParameter(block, index);
  if (parameter == nullptr) return nullptr;
  host::mxArray* copy = host::mxDuplicateArray(parameter);
  if (asIs) return copy;
  return convertToDouble(copy);
}

std::uint8_t getDebuggerViewFlag() { return debuggerViewFlag; }

void setDebuggerViewFlag(std::uint8_t value) { debuggerViewFlag = value; }

// The chart instance of the block, or null for a null block or one that holds no chart.
void* chartInstanceOfBlock(host::SimBlock* block) {
  if (block == nullptr) return nullptr;
  const auto* ops = static_cast<const ChartOps*>(host::userData(block));
  return ops != nullptr ? ops->instance : nullptr;
}

// The platform's post-processing of a chart's resolved-functions information (consumes it).
host::mxArray* postProcessNameCapture(host::mxArray* array) {
  return host::emlrtNameCapturePostProcessR2012a(array);
}

// Module-wide S-function state as at load: no optimization information, view flag 0.
void resetSfunctionForLoad() {
  releaseOptimizationInfo();
  debuggerViewFlag = 0;
}

}  // namespace quarvelin
