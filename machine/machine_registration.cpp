// Machine registration: the machine's initialized state across the blocks of a simulation, its
// registration with the debugger run-time, and the dispatch of chart methods by file number.
#include <cstring>

#include "charts/charts.h"
#include "host/debugger.h"
#include "machine/Quarvelin_sfun.h"

namespace quarvelin {

std::uint32_t debugMachineNumber = 0;

namespace {

constexpr int kChartCount = 2;

int machineNeedsInit = 1;    // the initializer has not run since load or the last termination
int machineInitialized = 0;  // the initializer has run and the terminator has not

}  // namespace

// Hands `method` to the method dispatcher of chart `chartFileNumber` when `machineName` is this
// machine's; 1 when taken, 0 otherwise. The specialization is not used by this machine.
int dispatchChartMethod(host::SimBlock* block, const char* machineName,
                        std::uint32_t chartFileNumber, const char* /*specialization*/,
                        std::int32_t method, void* data) {
  if (machineName == nullptr || std::strcmp(machineName, kMachineName) != 0) return 0;
  switch (chartFileNumber) {
    case 2:
      c2_Quarvelin_method_dispatcher(block, method, data);
      return 1;
    case 3:
      c3_Quarvelin_method_dispatcher(block, method, data);
      return 1;
    default:
      return 0;
  }
}

// Initializes the machine for the first block that starts in a simulation and registers it with
// the debugger run-time (not while generating code); later blocks find it initialized.
void initializeMachine(host::SimBlock* block) {
  const bool generatingCode = host::isCodeGeneration(block);
  if (machineNeedsInit == 0) return;
  machineNeedsInit = 0;
  machineInitialized = 1;
  if (generatingCode) return;
  debugMachineNumber = host::debug_machine_register(kMachineName, kTargetName, 0, kChartCount, 0, 0, 0);
  host::debug_machine_set_event_base(debugMachineNumber, 0, 0);
  host::debug_machine_set_data_base(debugMachineNumber, 0);
}

// Ends the machine for all blocks (the first block to terminate does it); the next start
// initializes it again.
void terminateMachine() {
  if (machineInitialized != 1) return;
  machineInitialized = 0;
  machineNeedsInit = 1;
  host::debug_machine_terminate();
}

// 1 while the machine is initialized.
int isMachineInitialized() { return machineNeedsInit == 0 ? 1 : 0; }

void resetMachineForLoad() {
  machineNeedsInit = 1;
  machineInitialized = 0;
  debugMachineNumber = 0;
}

}  // namespace quarvelin
