// The machine Quarvelin: text commands and check sums, initialization and termination per
// simulation, debugger registration, chart dispatch by chart file number.
#pragma once

#include <cstdint>

#include "host/matrix.h"
#include "host/simblock.h"

namespace quarvelin {

inline constexpr const char* kMachineName = "Quarvelin";
inline constexpr const char* kTargetName = "sfun";

// Machine number answered by the debugger at registration; first argument of every chart
// debugger operation.
extern std::uint32_t debugMachineNumber;

// 1 when taken, 0 when the machine or chart is not this module's.
int dispatchChartMethod(host::SimBlock* block, const char* machineName,
                        std::uint32_t chartFileNumber, const char* specialization,
                        std::int32_t method, void* data);
void initializeMachine(host::SimBlock* block);
void terminateMachine();
int isMachineInitialized();

// Offers a MATLAB-level call to every command handler in order; ends the call with
// "Unsuccessful command." when none takes it.
void routeMachineCommand(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

// Module-wide machine state as at load.
void resetMachineForLoad();

}  // namespace quarvelin
