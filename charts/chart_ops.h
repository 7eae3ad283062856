// The record of operations through which the S-function services reach a started chart block.
// Embedded in the chart's instance; its address is the block's userData from start to terminate.
#pragma once

#include <cstdint>

#include "host/simblock.h"

namespace quarvelin {

struct ChartOps {
  std::uint32_t isMatlabFunctionChart;             // read by the output path
  void* instance;                                  // passed to every instance operation
  void (*onGateway)(void* instance);               // one chart step
  void (*onExternalMode)(void* instance);          // optional
  void (*onBeforeStep)(void* instance);            // optional
  void (*onBeforeRepeatStep)(void* instance);      // optional
  void (*onAfterStep)(void* instance);             // optional
  void (*onInitialize)(void* instance);
  void (*onTerminate)(void* instance);
  void (*onEnable)(void* instance);
  void (*onDisable)(void* instance);
  host::mxArray* (*onGetSimState)(host::SimBlock* block);
  host::mxArray* (*simStateInfo)();
  void (*onSetSimState)(host::SimBlock* block, const host::mxArray* state);
  void (*onZeroCrossings)(void* instance);         // optional
  void (*onOutputs)(void* instance);               // optional
  void (*onDerivatives)(void* instance);           // optional
  void (*onWriteRtw)(host::SimBlock* block);
  void (*onSetWorkWidths)(host::SimBlock* block);
  void (*onStart)(host::SimBlock* block);
};

}  // namespace quarvelin
