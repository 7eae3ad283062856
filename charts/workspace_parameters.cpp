// The charts' physical constants from the MATLAB workspace, through the block's dialog
// parameters, at initialization and on parameter updates.
#include "bridge/error_trap.h"
#include "bridge/import.h"
#include "charts/chart_framework.h"
#include "host/simblock.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"

namespace quarvelin {

namespace {
constexpr const char* kChartErrorPrefix = "Stateflow Runtime Error (chart): ";
}  // namespace

void importWorkspaceParameters(const ChartDescriptor& d, void* instance) {
  host::SimBlock* block = instanceBlock(d, instance);
  for (int n = 0; n < d.parameterCount; ++n) {
    const ParameterSpec& parameter = d.parameters[n];
    setErrorPrefix(parameter.errorPrefix);
    host::mxArray* value = guardedDialogParameter(block, parameter.dialogIndex, false);
    importNamed(parameter.name, value, &instanceParameter(d, instance, n),
                ImportMatch::kConverting, kTypeDouble, Complexity::kReal, kLayoutRowMajor, {});
    setErrorPrefix(kChartErrorPrefix);
  }
}

void chartProcessParameters(const ChartDescriptor& d, host::SimBlock* block) {
  int count = host::runTimeParameterCount(block);
  for (int i = 0; i < count; ++i) {
    if (host::runTimeParameterNeedsUpdate(block, i) && host::hasHostService(block))
      host::hostService(block, 33, i, nullptr);
  }
  // a block that has not started has no instance to update
  void* instance = instanceOfBlock(block);
  if (isMachineInitialized() && instance != nullptr) importWorkspaceParameters(d, instance);
}

}  // namespace quarvelin
