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
