// The Simulink method dispatch: each method flag to its S-function method, or its refusal.
#include <cstdint>

#include "bridge/error_trap.h"
#include "gateway/simulink.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

constexpr std::uint32_t kDimensionInfoBit = 0x1;  // blockFlags bit 0: port methods take dims
constexpr unsigned kSimStateCompliant = 3;        // the compliance field value that allows 144/145
constexpr int kHandSimStateToHost = 152;          // host service: take the SimState array over

// Leaves a fixed refusal text on the root block (the text is a literal, kept by reference).
void refuse(host::SimBlock* block, const char* text) {
  host::setErrorStatus(host::rootBlock(block), text);
}

void refuseInvalidFlag(host::SimBlock* block) {
  refuse(block, "Invalid flag encountered in simulink");
}

bool takesDimensions(host::SimBlock* block) {
  return (host::blockFlags(block) & kDimensionInfoBit) != 0;
}

// The 4-bit SimState compliance field, bits 4..7 of blockFlags.
unsigned simStateCompliance(host::SimBlock* block) { return (host::blockFlags(block) >> 4) & 0xFu; }

// Flag 144: the wrapper's SimState goes into the slot, then to the host through service 152;
// a block without a chart has none, and the host is told so.
void getSimState(host::SimBlock* block) {
  host::mxArray* state = mdlGetSimState(block);
  host::setSimStateSlot(block, state);
  if (host::hasHostService(block))
    host::hostService(block, kHandSimStateToHost, 0, state);
}

// --- what a flag's entry checks before its method runs (null: nothing) ...
using CanRun = bool (*)(host::SimBlock* block, const host::BlockMethods* slots);

// the host filled the method slot
template <auto Slot>
bool hasSlot(host::SimBlock*, const host::BlockMethods* slots) {
  return slots->*Slot != nullptr;
}
// the host filled the slot, and its port methods take widths (flags 115, 116)
template <auto Slot>
bool hasWidthSlot(host::SimBlock* block, const host::BlockMethods* slots) {
  return slots->*Slot != nullptr && !takesDimensions(block);
}
// the host filled the slot, and its port methods take dimensions (flags 126, 127)
template <auto Slot>
bool hasDimensionSlot(host::SimBlock* block, const host::BlockMethods* slots) {
  return slots->*Slot != nullptr && takesDimensions(block);
}
bool never(host::SimBlock*, const host::BlockMethods*) { return false; }
bool isSimStateCompliant(host::SimBlock* block, const host::BlockMethods*) {
  return simStateCompliance(block) == kSimStateCompliant;
}
bool hasSimStateToRestore(host::SimBlock* block, const host::BlockMethods*) {
  const host::mxArray* state = host::simStateSlot(block);
  return simStateCompliance(block) == kSimStateCompliant && state != nullptr;
}

// --- ... and what it runs: one of the module's method wrappers, or the host's slot itself
using Run = void (*)(host::SimBlock* block, host::BlockMethods* slots, int port);

template <void (*Wrapper)(host::SimBlock*)>
void callWrapper(host::SimBlock* block, host::BlockMethods*, int) {
  Wrapper(block);
}
template <auto Slot>
void callSlot(host::SimBlock* block, host::BlockMethods* slots, int) {
  (slots->*Slot)(block);
}
template <auto Slot>
void callSlotOnPort(host::SimBlock* block, host::BlockMethods* slots, int port) {
  (slots->*Slot)(block, port);
}
template <auto Slot>
void callSlotWithValue(host::SimBlock* block, host::BlockMethods* slots, int port) {
  (slots->*Slot)(block, port, host::proposedPortValue(block));
}
template <auto Slot>
void callSlotWithWidth(host::SimBlock* block, host::BlockMethods* slots, int port) {
  (slots->*Slot)(block, port, host::proposedPortValue(block), nullptr);
}
template <auto Slot>
void callSlotWithDimensions(host::SimBlock* block, host::BlockMethods* slots, int port) {
  (slots->*Slot)(block, port, 0, host::proposedDimensions(block));
}
template <auto Slot>
void callSlotWithSampleTime(host::SimBlock* block, host::BlockMethods* slots, int port) {
  double period = 0.0;
  double offset = 0.0;
  host::proposedSampleTime(block, &period, &offset);
  (slots->*Slot)(block, port, period, offset);
}
void setSimState(host::SimBlock* block, host::BlockMethods*, int) {
  mdlSetSimState(block, host::simStateSlot(block));
}

// One method flag: what must hold for its method to run, the method, and the fixed text left on
// the root block when it cannot run.
struct FlagMethod {
  int flag;
  CanRun canRun;
  Run run;
  const char* refusal;
};

using Slots = host::BlockMethods;

// Every flag but the output step (flag 104, called directly: the hot path).
constexpr FlagMethod kFlagMethods[] = {
    {.flag = 101,
     .canRun = nullptr,
     .run = callWrapper<mdlInitializeSampleTimes>,
     .refusal = nullptr},
    {.flag = 102,
     .canRun = hasSlot<&Slots::mdlInitializeConditions>,
     .run = callWrapper<mdlInitializeConditions>,
     .refusal = "Unexpected call to mdlInitializeConditions"},
    {.flag = 103,
     .canRun = never,
     .run = nullptr,
     .refusal = "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
                "and add a mdlGetTimeOfNextVarHit routine"},
    {.flag = 106,
     .canRun = hasSlot<&Slots::mdlDerivatives>,
     .run = callWrapper<mdlDerivatives>,
     .refusal = "Unexpected call to mdlDerivatives"},
    {.flag = 107, .canRun = nullptr, .run = callWrapper<mdlTerminate>, .refusal = nullptr},
    {.flag = 108, .canRun = nullptr, .run = callWrapper<mdlZeroCrossings>, .refusal = nullptr},
    {.flag = 111,
     .canRun = hasSlot<&Slots::mdlSetWorkWidths>,
     .run = callSlot<&Slots::mdlSetWorkWidths>,
     .refusal = "Unexpected call to mdlSetWorkWidths"},
    {.flag = 112,
     .canRun = hasSlot<&Slots::mdlCheckParameters>,
     .run = callSlot<&Slots::mdlCheckParameters>,
     .refusal = "Unexpected call to mdlCheckParameters"},
    {.flag = 113,
     .canRun = hasSlot<&Slots::mdlSetInputPortDataType>,
     .run = callSlotWithValue<&Slots::mdlSetInputPortDataType>,
     .refusal = "Unexpected call to mdlSetInputPortDataType"},
    {.flag = 114,
     .canRun = hasSlot<&Slots::mdlSetOutputPortDataType>,
     .run = callSlotWithValue<&Slots::mdlSetOutputPortDataType>,
     .refusal = "Unexpected call to mdlSetOutputPortDataType"},
    {.flag = 115,
     .canRun = hasWidthSlot<&Slots::mdlSetInputPortWidthOrDimensions>,
     .run = callSlotWithWidth<&Slots::mdlSetInputPortWidthOrDimensions>,
     .refusal = "Unexpected call to mdlSetInputPortWidth"},
    {.flag = 116,
     .canRun = hasWidthSlot<&Slots::mdlSetOutputPortWidthOrDimensions>,
     .run = callSlotWithWidth<&Slots::mdlSetOutputPortWidthOrDimensions>,
     .refusal = "Unexpected call to mdlSetOutputPortWidth"},
    {.flag = 117,
     .canRun = hasSlot<&Slots::mdlStart>,
     .run = callWrapper<mdlStart>,
     .refusal = "Unexpected call to mdlStart"},
    {.flag = 118,
     .canRun = hasSlot<&Slots::mdlProcessParameters>,
     .run = callSlot<&Slots::mdlProcessParameters>,
     .refusal = "Unexpected call to mdlProcessParameters"},
    {.flag = 119,
     .canRun = hasSlot<&Slots::mdlRTW>,
     .run = callSlot<&Slots::mdlRTW>,
     .refusal = "Unexpected call to mdlRTW"},
    {.flag = 120,
     .canRun = hasSlot<&Slots::mdlSetInputPortComplexSignal>,
     .run = callSlotWithValue<&Slots::mdlSetInputPortComplexSignal>,
     .refusal = "Unexpected call to mdlSetInputPortComplexSignal"},
    {.flag = 121,
     .canRun = hasSlot<&Slots::mdlSetOutputPortComplexSignal>,
     .run = callSlotWithValue<&Slots::mdlSetOutputPortComplexSignal>,
     .refusal = "Unexpected call to mdlSetOutputPortComplexSignal"},
    {.flag = 122,
     .canRun = hasSlot<&Slots::mdlSetInputPortSampleTime>,
     .run = callSlotWithSampleTime<&Slots::mdlSetInputPortSampleTime>,
     .refusal = "Unexpected call to mdlSetInputPortSampleTime"},
    {.flag = 123,
     .canRun = hasSlot<&Slots::mdlSetOutputPortSampleTime>,
     .run = callSlotWithSampleTime<&Slots::mdlSetOutputPortSampleTime>,
     .refusal = "Unexpected call to mdlSetOutputPortSampleTime"},
    {.flag = 126,
     .canRun = hasDimensionSlot<&Slots::mdlSetInputPortWidthOrDimensions>,
     .run = callSlotWithDimensions<&Slots::mdlSetInputPortWidthOrDimensions>,
     .refusal = "Unexpected call to mdlSetInputPortDimensionInfo"},
    {.flag = 127,
     .canRun = hasDimensionSlot<&Slots::mdlSetOutputPortWidthOrDimensions>,
     .run = callSlotWithDimensions<&Slots::mdlSetOutputPortWidthOrDimensions>,
     .refusal = "Unexpected call to mdlSetOutputPortDimensionInfo"},
    {.flag = 128,
     .canRun = hasSlot<&Slots::mdlSetInputPortFrameData>,
     .run = callSlotWithValue<&Slots::mdlSetInputPortFrameData>,
     .refusal = "Unexpected call to mdlSetInputPortFrameData"},
    {.flag = 131,
     .canRun = hasSlot<&Slots::mdlSetDefaultPortDimensionInfo>,
     .run = callSlot<&Slots::mdlSetDefaultPortDimensionInfo>,
     .refusal = "Unexpected call to mdlSetDefaultPortDimensionInfo"},
    {.flag = 132,
     .canRun = hasSlot<&Slots::mdlSetDefaultPortDataTypes>,
     .run = callSlot<&Slots::mdlSetDefaultPortDataTypes>,
     .refusal = "Unexpected call to mdlSetDefaultPortDataTypes"},
    {.flag = 133,
     .canRun = hasSlot<&Slots::mdlSetDefaultPortComplexSignals>,
     .run = callSlot<&Slots::mdlSetDefaultPortComplexSignals>,
     .refusal = "Unexpected call to mdlSetDefaultPortComplexSignals"},
    {.flag = 134,
     .canRun = hasSlot<&Slots::mdlExtModeExec>,
     .run = callSlot<&Slots::mdlExtModeExec>,
     .refusal = "Unexpected call to mdlExtModeExec"},
    {.flag = 139,
     .canRun = hasSlot<&Slots::mdlEnable>,
     .run = callWrapper<mdlEnable>,
     .refusal = "Unexpected call to mdlEnable"},
    {.flag = 140,
     .canRun = hasSlot<&Slots::mdlDisable>,
     .run = callWrapper<mdlDisable>,
     .refusal = "Unexpected call to mdlDisable"},
    {.flag = 142,
     .canRun = hasSlot<&Slots::mdlInitializePropagationPass>,
     .run = callSlotOnPort<&Slots::mdlInitializePropagationPass>,
     .refusal = "Unexpected call to mdlInitializePropagationPass"},
    {.flag = 144,
     .canRun = isSimStateCompliant,
     .run = callWrapper<getSimState>,
     .refusal = "Unexpected call to mdlGetSimState"},
    {.flag = 145,
     .canRun = hasSimStateToRestore,
     .run = setSimState,
     .refusal = "Unexpected call to mdlSetSimState"},
};

// The output step's flag.
constexpr int kOutputsFlag = 104;

}  // namespace

// Runs the method of `flag` on the block, or leaves the refusal text of that flag on the root
// block. Never raises on its own; the methods it runs report their own failures.
void dispatchSimulinkMethod(host::SimBlock* block, int flag) {
  const int port = host::methodPortIndex(block);
  if (flag == kOutputsFlag) return mdlOutputs(block, port);
  host::BlockMethods* slots = host::blockMethods(block);
  for (const FlagMethod& method : kFlagMethods) {
    if (method.flag != flag) continue;
    if (method.canRun != nullptr && !method.canRun(block, slots))
      return refuse(block, method.refusal);
    return method.run(block, slots, port);
  }
  refuseInvalidFlag(block);
}

}  // namespace quarvelin
