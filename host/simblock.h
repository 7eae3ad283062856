// Simulink's record of one block (SimBlock) and the block operations the module uses.
// The record is opaque; its layout belongs to the binding.
#pragma once

#include <cstdint>

#include "host/matrix.h"

namespace host {

struct SimBlock;

// The block's method slots: one per Simulink method. The host fills them as it likes before
// flag 111; the module installs its own methods into thirteen of them at flag 111.
struct BlockMethods {
  void (*mdlInitializeSampleTimes)(SimBlock* block);
  void (*mdlInitializeConditions)(SimBlock* block);
  void (*mdlOutputs)(SimBlock* block, int taskId);
  void (*mdlTerminate)(SimBlock* block);
  void (*mdlRTW)(SimBlock* block);
  void (*mdlSetWorkWidths)(SimBlock* block);
  void (*mdlStart)(SimBlock* block);
  void (*mdlEnable)(SimBlock* block);
  void (*mdlDisable)(SimBlock* block);
  void (*mdlExtModeExec)(SimBlock* block);
  void (*mdlProcessParameters)(SimBlock* block);
  void (*mdlZeroCrossings)(SimBlock* block);  // the flag-108 method
  void (*mdlDerivatives)(SimBlock* block);
  void (*mdlCheckParameters)(SimBlock* block);
  void (*mdlSetInputPortDataType)(SimBlock* block, int port, int value);
  void (*mdlSetOutputPortDataType)(SimBlock* block, int port, int value);
  // One slot per direction for the width and the dimension methods: `width` is set for the
  // width flags, `dims` for the dimension flags.
  void (*mdlSetInputPortWidthOrDimensions)(SimBlock* block, int port, int width, const int* dims);
  void (*mdlSetOutputPortWidthOrDimensions)(SimBlock* block, int port, int width, const int* dims);
  void (*mdlSetInputPortComplexSignal)(SimBlock* block, int port, int value);
  void (*mdlSetOutputPortComplexSignal)(SimBlock* block, int port, int value);
  void (*mdlSetInputPortSampleTime)(SimBlock* block, int port, double period, double offset);
  void (*mdlSetOutputPortSampleTime)(SimBlock* block, int port, double period, double offset);
  void (*mdlSetInputPortFrameData)(SimBlock* block, int port, int value);
  void (*mdlSetDefaultPortDimensionInfo)(SimBlock* block);
  void (*mdlSetDefaultPortDataTypes)(SimBlock* block);
  void (*mdlSetDefaultPortComplexSignals)(SimBlock* block);
  void (*mdlInitializePropagationPass)(SimBlock* block, int port);
};

// The record of host service 32: one dialog parameter registered as a run-time parameter.
struct RunTimeParameterRecord {
  int dialogIndex;
  int runTimeIndex;
  const char* name;
  int dataTypeId;
};

// The pair of host service 101: a type name and the identifier the host answers (-10: none).
struct TypeNameQuery {
  const char* name;
  int typeId;
};

// --- naming and error status
const char* sfunctionName(SimBlock* block);
const char* blockPath(SimBlock* block);
SimBlock* rootBlock(SimBlock* block);
void setErrorStatus(SimBlock* block, const char* text);  // kept by reference; clears host flag 0x1000

// --- host services
bool hasHostService(SimBlock* block);
int hostService(SimBlock* block, int code, int value, void* pointer);
double blockHandle(SimBlock* block);

// --- time and mode
double currentTime(SimBlock* block);
bool isCodeGeneration(SimBlock* block);
bool isExternalMode(SimBlock* block);
bool isMajorTimeStep(SimBlock* block);
double stepStartTime(SimBlock* block);
double sampleTime(SimBlock* block, int index);  // -1 inherited, 0 continuous
void setFatalErrorFlag(SimBlock* block);
std::uint32_t hostFlags(SimBlock* block);

// --- ports
int inputPortCount(SimBlock* block);
int outputPortCount(SimBlock* block);
double* inputPortSignal(SimBlock* block, int port);  // null when not provided
double* outputPortSignal(SimBlock* block, int port);
unsigned inputPortOptimFlags(SimBlock* block, int port);  // 2-bit field
void setInputPortOptimFlags(SimBlock* block, int port, unsigned value);
unsigned outputPortOptimFlags(SimBlock* block, int port);
void setOutputPortOptimFlags(SimBlock* block, int port, unsigned value);
bool inputPortExpressionable(SimBlock* block, int port);
void setInputPortExpressionable(SimBlock* block, int port, bool value);
bool inputPortDirectFeedThrough(SimBlock* block, int port);

// --- arguments of port methods
int methodPortIndex(SimBlock* block);
int proposedPortValue(SimBlock* block);
const int* proposedDimensions(SimBlock* block);
void proposedSampleTime(SimBlock* block, double* period, double* offset);

// --- parameters
int dialogParameterCount(SimBlock* block);
const mxArray* dialogParameter(SimBlock* block, int index);
int runTimeParameterCount(SimBlock* block);
bool runTimeParameterNeedsUpdate(SimBlock* block, int index);

// --- module data on the block
void* userData(SimBlock* block);
void setUserData(SimBlock* block, void* data);
void setChecksum(SimBlock* block, int k, std::uint32_t value);
std::uint32_t options(SimBlock* block);
void setOptions(SimBlock* block, std::uint32_t value);
std::uint32_t blockFlags(SimBlock* block);  // bit 0: port methods take dimensions; bits 4..7: SimState compliance
void setBlockFlags(SimBlock* block, std::uint32_t value);
int instanceSupportWord(SimBlock* block);
mxArray* simStateSlot(SimBlock* block);
void setSimStateSlot(SimBlock* block, mxArray* state);  // the slot takes the array over
BlockMethods* blockMethods(SimBlock* block);

// --- type registry: each answers -10 when it fails or the host has none
int lookupTypeId(SimBlock* block, const char* name);
int registerTypeName(SimBlock* block, const char* name);
int setTypeSize(SimBlock* block, int typeId, int size);
int ssRegisterDataTypeFxpFSlopeFixExpBias(SimBlock* block, int isSigned, int wordLength,
                                          double slope, int exponent, double bias,
                                          int obeyDataTypeOverride);

// --- work vectors (DWork)
bool hasDWorkInfo(SimBlock* block);
void setDWorkCount(SimBlock* block, int count);
int dworkCount(SimBlock* block);
void setDWorkWidth(SimBlock* block, int index, int width);
void setDWorkDataType(SimBlock* block, int index, int typeId);
void setDWorkComplex(SimBlock* block, int index, bool complex);
void setDWorkName(SimBlock* block, int index, char* name);  // the block keeps the pointer
char* dworkName(SimBlock* block, int index);
void setDWorkUploadFlag(SimBlock* block, int index, bool upload);
bool dworkUploadFlag(SimBlock* block, int index);
void setDWorkResolve(SimBlock* block, int index, int setting);  // 2-bit field
void setDWorkBitWidth(SimBlock* block, int index, int bitWidth);

// --- the code-generation record writer entry
bool hasRtwWriter(SimBlock* block);
int rtwWriter(SimBlock* block, int valueType, const char* name, const void* value, int dataType,
              int rows, int columns);

}  // namespace host
