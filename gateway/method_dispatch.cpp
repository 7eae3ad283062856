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

}  // namespace

// Runs the method of `flag` on the block, or leaves the refusal text of that flag on the root
// block. Never raises on its own; the methods it runs report their own failures.
void dispatchSimulinkMethod(host::SimBlock* block, int flag) {
  host::BlockMethods* slots = host::blockMethods(block);
  const int port = host::methodPortIndex(block);
  switch (flag) {
    case 101:
      mdlInitializeSampleTimes(block);
      return;
    case 102:
      if (slots->mdlInitializeConditions == nullptr)
        return refuse(block, "Unexpected call to mdlInitializeConditions");
      mdlInitializeConditions(block);
      return;
    case 103:
      return refuse(block,
                    "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
                    "and add a mdlGetTimeOfNextVarHit routine");
    case 104:
      mdlOutputs(block, port);
      return;
    case 106:
      if (slots->mdlDerivatives == nullptr) return refuse(block, "Unexpected call to mdlDerivatives");
      mdlDerivatives(block);
      return;
    case 107:
      mdlTerminate(block);
      return;
    case 108:
      mdlZeroCrossings(block);
      return;
    case 111:
      if (slots->mdlSetWorkWidths == nullptr)
        return refuse(block, "Unexpected call to mdlSetWorkWidths");
      slots->mdlSetWorkWidths(block);
      return;
    case 112:
      if (slots->mdlCheckParameters == nullptr)
        return refuse(block, "Unexpected call to mdlCheckParameters");
      slots->mdlCheckParameters(block);
      return;
    case 113:
      if (slots->mdlSetInputPortDataType == nullptr)
        return refuse(block, "Unexpected call to mdlSetInputPortDataType");
      slots->mdlSetInputPortDataType(block, port, host::proposedPortValue(block));
      return;
    case 114:
      if (slots->mdlSetOutputPortDataType == nullptr)
        return refuse(block, "Unexpected call to mdlSetOutputPortDataType");
      slots->mdlSetOutputPortDataType(block, port, host::proposedPortValue(block));
      return;
    case 115:
      if (slots->mdlSetInputPortWidthOrDimensions == nullptr || takesDimensions(block))
        return refuse(block, "Unexpected call to mdlSetInputPortWidth");
      slots->mdlSetInputPortWidthOrDimensions(block, port, host::proposedPortValue(block), nullptr);
      return;
    case 116:
      if (slots->mdlSetOutputPortWidthOrDimensions == nullptr || takesDimensions(block))
        return refuse(block, "Unexpected call to mdlSetOutputPortWidth");
      slots->mdlSetOutputPortWidthOrDimensions(block, port, host::proposedPortValue(block), nullptr);
      return;
    case 117:
      if (slots->mdlStart == nullptr) return refuse(block, "Unexpected call to mdlStart");
      mdlStart(block);
      return;
    case 118:
      if (slots->mdlProcessParameters == nullptr)
        return refuse(block, "Unexpected call to mdlProcessParameters");
      slots->mdlProcessParameters(block);
      return;
    case 119:
      if (slots->mdlRTW == nullptr) return refuse(block, "Unexpected call to mdlRTW");
      slots->mdlRTW(block);
      return;
    case 120:
      if (slots->mdlSetInputPortComplexSignal == nullptr)
        return refuse(block, "Unexpected call to mdlSetInputPortComplexSignal");
      slots->mdlSetInputPortComplexSignal(block, port, host::proposedPortValue(block));
      return;
    case 121:
      if (slots->mdlSetOutputPortComplexSignal == nullptr)
        return refuse(block, "Unexpected call to mdlSetOutputPortComplexSignal");
      slots->mdlSetOutputPortComplexSignal(block, port, host::proposedPortValue(block));
      return;
    case 122:
    case 123: {
      auto method = flag == 122 ? slots->mdlSetInputPortSampleTime : slots->mdlSetOutputPortSampleTime;
      if (method == nullptr)
        return refuse(block, flag == 122 ? "Unexpected call to mdlSetInputPortSampleTime"
                                         : "Unexpected call to mdlSetOutputPortSampleTime");
      double period = 0.0;
      double offset = 0.0;
      host::proposedSampleTime(block, &period, &offset);
      method(block, port, period, offset);
      return;
    }
    case 126:
      if (slots->mdlSetInputPortWidthOrDimensions == nullptr || !takesDimensions(block))
        return refuse(block, "Unexpected call to mdlSetInputPortDimensionInfo");
      slots->mdlSetInputPortWidthOrDimensions(block, port, 0, host::proposedDimensions(block));
      return;
    case 127:
      if (slots->mdlSetOutputPortWidthOrDimensions == nullptr || !takesDimensions(block))
        return refuse(block, "Unexpected call to mdlSetOutputPortDimensionInfo");
      slots->mdlSetOutputPortWidthOrDimensions(block, port, 0, host::proposedDimensions(block));
      return;
    case 128:
      if (slots->mdlSetInputPortFrameData == nullptr)
        return refuse(block, "Unexpected call to mdlSetInputPortFrameData");
      slots->mdlSetInputPortFrameData(block, port, host::proposedPortValue(block));
      return;
    case 131:
      if (slots->mdlSetDefaultPortDimensionInfo == nullptr)
        return refuse(block, "Unexpected call to mdlSetDefaultPortDimensionInfo");
      slots->mdlSetDefaultPortDimensionInfo(block);
      return;
    case 132:
      if (slots->mdlSetDefaultPortDataTypes == nullptr)
        return refuse(block, "Unexpected call to mdlSetDefaultPortDataTypes");
      slots->mdlSetDefaultPortDataTypes(block);
      return;
    case 133:
      if (slots->mdlSetDefaultPortComplexSignals == nullptr)
        return refuse(block, "Unexpected call to mdlSetDefaultPortComplexSignals");
      slots->mdlSetDefaultPortComplexSignals(block);
      return;
    case 134:
      if (slots->mdlExtModeExec == nullptr) return refuse(block, "Unexpected call to mdlExtModeExec");
      slots->mdlExtModeExec(block);
      return;
    case 139:
      if (slots->mdlEnable == nullptr) return refuse(block, "Unexpected call to mdlEnable");
      mdlEnable(block);
      return;
    case 140:
      if (slots->mdlDisable == nullptr) return refuse(block, "Unexpected call to mdlDisable");
      mdlDisable(block);
      return;
    case 142:
      if (slots->mdlInitializePropagationPass == nullptr)
        return refuse(block, "Unexpected call to mdlInitializePropagationPass");
      slots->mdlInitializePropagationPass(block, port);
      return;
    case 144:
      if (simStateCompliance(block) != kSimStateCompliant)
        return refuse(block, "Unexpected call to mdlGetSimState");
      getSimState(block);
      return;
    case 145: {
      host::mxArray* state = host::simStateSlot(block);
      if (simStateCompliance(block) != kSimStateCompliant || state == nullptr)
        return refuse(block, "Unexpected call to mdlSetSimState");
      mdlSetSimState(block, state);
      return;
    }
    default:
      return refuseInvalidFlag(block);
  }
}

}  // namespace quarvelin
