// The MEX gateway: the module entry, the Simulink flag dispatch, the port access guard and the
// code-generation record writer.
#pragma once

#include "host/matrix.h"
#include "host/simblock.h"

// The module's one exported entry.
extern "C" void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]);

namespace quarvelin {

// Writes the module's S-function methods into the block's method slots.
void installMethods(host::SimBlock* block);
// Runs the method of `flag` on the block, or leaves the refusal text on its root block.
void dispatchSimulinkMethod(host::SimBlock* block, int flag);
// The input port's doubles, or null after a reported wrong access.
double* guardedInputPortSignal(host::SimBlock* block, int portIndex);
// The output port's doubles, or null when the block has no such port or no signal for it.
double* providedOutputPortSignal(host::SimBlock* block, int portIndex);
// Reports a wrong access of input port `portIndex` of a block with `portCount` input ports
// (an index out of range, or a port without a signal) as the guard does; answers null.
double* reportInputPortFault(host::SimBlock* block, int portIndex, int portCount);

// The same guard for a caller that asked the block for its port count once (`portCount`, as
// inputPortCount answered it) and reads several ports: the check inline, the report out of line.
inline double* guardedInputPortSignal(host::SimBlock* block, int portIndex, int portCount) {
  if (portIndex >= 0 && portIndex < portCount) {
    if (double* signal = host::inputPortSignal(block, portIndex); signal != nullptr) return signal;
  }
  return reportInputPortFault(block, portIndex, portCount);
}
// The output port's doubles for a caller that asked for the count (`portCount`, as
// outputPortCount answered it) once.
inline double* providedOutputPortSignal(host::SimBlock* block, int portIndex, int portCount) {
  if (portIndex < 0 || portIndex >= portCount) return nullptr;
  return host::outputPortSignal(block, portIndex);
}
// Reports (fatal-error flag, modal dialog) a step not run for want of an output's signal.
void reportMissingOutputSignal(host::SimBlock* block, int portIndex);
// Checks one code-generation record pair and hands it to the host writer entry; answers the
// writer's answer, or 0 when refused (the refusal is left on the root block). Only the extras
// that `valueType` carries are read (2: rows; 3, 6: data type; 4, 7, 9: data type, rows;
// 5, 8, 10: data type, rows, columns); the rest are data type 0, rows 1, columns 1. For the
// complex types 9 and 10 `value` points to the pair (real part, imaginary part).
int writeRtwNameValue(host::SimBlock* block, int valueType, const char* name, const void* value,
                      int dataType = 0, int rows = 1, int columns = 1);

// Every module-wide state as at load (the reference host's fresh load).
void resetModuleForLoad();

}  // namespace quarvelin
