// Method installation: the module's S-function methods into a block's method slots (flag 111).
#include "gateway/simulink.h"
#include "sfunction/sfunction.h"

namespace quarvelin {

// Writes the thirteen methods of the module into the block's slots; every other slot keeps what
// the host put there. Installing again writes the same methods.
void installMethods(host::SimBlock* block) {
  host::BlockMethods* slots = host::blockMethods(block);
  slots->mdlInitializeSampleTimes = mdlInitializeSampleTimes;
  slots->mdlInitializeConditions = mdlInitializeConditions;
  slots->mdlOutputs = mdlOutputs;
  slots->mdlTerminate = mdlTerminate;
  slots->mdlRTW = mdlRTW;
  slots->mdlSetWorkWidths = mdlSetWorkWidths;
  slots->mdlStart = mdlStart;
  slots->mdlEnable = mdlEnable;
  slots->mdlDisable = mdlDisable;
  slots->mdlExtModeExec = mdlExtModeExec;
  slots->mdlProcessParameters = mdlProcessParameters;
  slots->mdlZeroCrossings = mdlZeroCrossings;
  slots->mdlDerivatives = mdlDerivatives;
}

}  // namespace quarvelin
