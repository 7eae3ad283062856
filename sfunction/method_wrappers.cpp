// The module's S-function methods: trapped and untrapped wrappers that reach a block's chart
// through its ChartOps, the output step by sample time, and the start and terminate sequences.
#include "bridge/error_trap.h"
#include "charts/chart_ops.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

constexpr std::uint32_t kStartedOption = 0x200000;  // options bit set by mdlStart

// The block's ChartOps, or null before start and after terminate.
ChartOps* chartOpsOf(host::SimBlock* block) { return static_cast<ChartOps*>(host::userData(block)); }

// Runs `body` under a landing point of its own; a raise that lands there with a message becomes
// the root block's error status (the text stays in the trap's buffer). The landing point that was
// current before is current again afterwards, on both paths.
template <class Body>
void runTrapped(host::SimBlock* block, Body&& body) {
  int status = runProtected(body);
  if (status == kTrapErrorWithMessage && messageText()[0] != '\0')
    host::setErrorStatus(host::rootBlock(block), messageText());
}

// Calls `operation` of the block's chart with its instance, when the chart is started and the
// operation is present.
void callInstanceOperation(host::SimBlock* block, void (*ChartOps::*operation)(void*)) {
  ChartOps* ops = chartOpsOf(block);
  if (ops != nullptr && ops->*operation != nullptr) (ops->*operation)(ops->instance);
}

// One output call by the block's first sample time: inherited and continuous blocks step on
// every call, discrete ones on major steps; a continuous chart without onOutputs gets its hooks.
void outputStep(host::SimBlock* block) {
  ChartOps* ops = chartOpsOf(block);
  if (ops == nullptr || ops->onGateway == nullptr) return;
  void* instance = ops->instance;
  const double period = host::sampleTime(block, 0);
  if (period == -1.0) {
    if (ops->isMatlabFunctionChart != 0 || host::isMajorTimeStep(block)) ops->onGateway(instance);
    return;
  }
  if (period == 0.0) {
    if (ops->onOutputs != nullptr) {
      ops->onGateway(instance);
      return;
    }
    if (host::isMajorTimeStep(block)) {
      if (ops->onBeforeStep != nullptr) ops->onBeforeStep(instance);
      ops->onGateway(instance);
      if (ops->onAfterStep != nullptr) ops->onAfterStep(instance);
      return;
    }
    if (host::stepStartTime(block) == host::currentTime(block)) {
      if (ops->onBeforeRepeatStep != nullptr) ops->onBeforeRepeatStep(instance);
    } else if (ops->onBeforeStep != nullptr) {
      ops->onBeforeStep(instance);
    }
    ops->onGateway(instance);
    return;
  }
  if (host::isMajorTimeStep(block)) ops->onGateway(instance);
}

}  // namespace

// Simulink never calls this S-function's sample-time method directly: reported on the block.
void mdlInitializeSampleTimes(host::SimBlock* block) {
  reportDirectCall(block, "mdlInitializeSampleTimes", "sfc_sf");
}

// Trapped: the chart's initialize.
void mdlInitializeConditions(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onInitialize); });
}

// Trapped: one output call (the task identifier is not used by this module's charts).
void mdlOutputs(host::SimBlock* block, int /*taskId*/) {
  runTrapped(block, [block] { outputStep(block); });
}

// Trapped: the chart's derivatives, if it has any.
void mdlDerivatives(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onDerivatives); });
}

// Trapped: the flag-108 method, the chart's zero crossings if it has any.
void mdlZeroCrossings(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onZeroCrossings); });
}

// Trapped: the chart's enable.
void mdlEnable(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onEnable); });
}

// Trapped: the chart's disable.
void mdlDisable(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onDisable); });
}

// Trapped: the chart's external-mode step, if it has one.
void mdlExtModeExec(host::SimBlock* block) {
  runTrapped(block, [block] { callInstanceOperation(block, &ChartOps::onExternalMode); });
}

// Trapped: marks the block started, initializes the machine, has the chart create its instance
// (which it links through userData), and locks the module while it is in use. The userData of
// a block whose chart has started already (a start without a terminate since) is left to the
// chart's start, which takes that instance up again instead of losing it.
void mdlStart(host::SimBlock* block) {
  runTrapped(block, [block] {
    host::setOptions(block, host::options(block) | kStartedOption);
    initializeMachine(block);
    lookUpChart(block, 117, 0);
    if (!host::mexIsLocked()) host::mexLock();
  });
}

// Untrapped: frees the chart's instance, ends the machine and unlocks the module completely.
// A block that holds no chart still gives up the optimization information and its work-vector
// names, as the chart's own terminate would.
void mdlTerminate(host::SimBlock* block) {
  resetErrorTrap();
  ChartOps* ops = chartOpsOf(block);
  if (ops != nullptr && ops->onTerminate != nullptr) {
    ops->onTerminate(ops->instance);
  } else {
    releaseDWorkNames(block);
    releaseOptimizationInfo();
  }
  host::setUserData(block, nullptr);
  terminateMachine();
  while (host::mexIsLocked()) host::mexUnlock();
}

// Untrapped: the chart's code-generation record.
void mdlRTW(host::SimBlock* block) {
  resetErrorTrap();
  ChartOps* ops = chartOpsOf(block);
  if (ops != nullptr && ops->onWriteRtw != nullptr) ops->onWriteRtw(block);
}

// Untrapped: the chart's block set-up, found through the chart lookup.
void mdlSetWorkWidths(host::SimBlock* block) { lookUpChart(block, 111, 1); }

// Untrapped: the chart's parameter update, found through the chart lookup.
void mdlProcessParameters(host::SimBlock* block) { lookUpChart(block, 118, 0); }

// Untrapped: the chart's SimState, a new array owned by the caller; null when no chart started.
host::mxArray* mdlGetSimState(host::SimBlock* block) {
  ChartOps* ops = chartOpsOf(block);
  if (ops == nullptr || ops->onGetSimState == nullptr) return nullptr;
  return ops->onGetSimState(block);
}

// Untrapped: restores the chart from `state` (still the caller's).
void mdlSetSimState(host::SimBlock* block, const host::mxArray* state) {
  ChartOps* ops = chartOpsOf(block);
  if (ops != nullptr && ops->onSetSimState != nullptr) ops->onSetSimState(block, state);
}

}  // namespace quarvelin
