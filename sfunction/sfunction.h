// The S-function services between Simulink and the charts: method wrappers and chart lookup,
// optimization queries, work-vector and type registration, parameter access.
#pragma once

#include <cstdint>

#include "host/matrix.h"
#include "host/simblock.h"

namespace quarvelin {

// --- method wrappers, installed into the block's slots at flag 111
void mdlInitializeSampleTimes(host::SimBlock* block);
void mdlInitializeConditions(host::SimBlock* block);
void mdlOutputs(host::SimBlock* block, int taskId);
void mdlDerivatives(host::SimBlock* block);
void mdlZeroCrossings(host::SimBlock* block);
void mdlEnable(host::SimBlock* block);
void mdlDisable(host::SimBlock* block);
void mdlExtModeExec(host::SimBlock* block);
void mdlStart(host::SimBlock* block);
void mdlTerminate(host::SimBlock* block);
void mdlRTW(host::SimBlock* block);
void mdlSetWorkWidths(host::SimBlock* block);
void mdlProcessParameters(host::SimBlock* block);
host::mxArray* mdlGetSimState(host::SimBlock* block);
void mdlSetSimState(host::SimBlock* block, const host::mxArray* state);

// Hands `method` to the machine's chart dispatch for the chart MATLAB says the block shows,
// or raises the chart-not-present message.
void lookUpChart(host::SimBlock* block, std::int32_t method, int specializationFlag);

// --- code-generation optimization info
host::mxArray* loadOptimizationInfo(const char* machineName);
host::mxArray* machineOptimizationInfo();
void releaseOptimizationInfo();
std::uint32_t queryOptimizationUint(host::SimBlock* block, const char* chartKey,
                                    host::mxArray* info, std::uint32_t chartFileNumber,
                                    const char* property);
std::uint32_t queryChartInlinable(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                                  std::uint32_t chartFileNumber);
host::mxArray* queryOptimizationArray(host::SimBlock* block, const char* chartKey,
                                      host::mxArray* info, std::uint32_t chartFileNumber,
                                      const char* property);
void markExpressionableInputs(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                              std::uint32_t chartFileNumber, int inputCount);
void markReusableOutputs(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                         std::uint32_t chartFileNumber, int outputCount);

// --- data type and work-vector registration
void registerDWorks(host::SimBlock* block, const host::mxArray* dworkDescription);
void registerMachineParentedDWorks(host::SimBlock* block, const char* chartKey,
                                   host::mxArray* info, std::uint32_t chartFileNumber);
void releaseDWorkNames(host::SimBlock* block);

// --- parameter access and the debugger's call-backs
host::mxArray* guardedDialogParameter(host::SimBlock* block, int index, bool asIs);
std::uint8_t getDebuggerViewFlag();
void setDebuggerViewFlag(std::uint8_t value);
void* chartInstanceOfBlock(host::SimBlock* block);
host::mxArray* postProcessNameCapture(host::mxArray* array);

// Module-wide S-function state as at load.
void resetSfunctionForLoad();

}  // namespace quarvelin
