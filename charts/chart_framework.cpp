// The chart framework's life-cycle operations: method dispatcher, start, initialize, enable,
// disable, the gateway of one step, terminate and the code-generation record.
#include "charts/chart_framework.h"

#include <cstring>

#include "bridge/error_trap.h"
#include "charts/charts.h"
#include "gateway/simulink.h"
#include "host/debugger.h"
#include "host/matrix.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"

namespace quarvelin {

double chartTime = 0.0;

void resetChartsForLoad() { chartTime = 0.0; }

void* instanceOfBlock(host::SimBlock* block) {
  auto* ops = static_cast<ChartOps*>(host::userData(block));
  return ops != nullptr ? ops->instance : nullptr;
}

DebugIds debugIdsOf(const ChartDescriptor& d, void* instance) {
  return {debugMachineNumber, instanceChartNumber(d, instance), instanceInstanceNumber(d, instance)};
}

void chartMethodDispatcher(const ChartDescriptor& d, const ChartOps& prototype,
                           host::SimBlock* block, std::int32_t method) {
  switch (method) {
    case 111:
      chartSetWorkWidths(d, block);
      return;
    case 117:
      chartStart(d, prototype, block);
      return;
    case 118:
      chartProcessParameters(d, block);
      return;
    default:
      raiseError("Stateflow Internal Error:\nError calling %s_method_dispatcher.\nCan't handle method %d.\n",
                 d.name, static_cast<int>(method));
  }
}

void chartStart(const ChartDescriptor& d, const ChartOps& prototype, host::SimBlock* block) {
  // a block that holds this chart's instance from a start without a terminate since starts it
  // again in the same record, zero-filled, so that no address the debugger keeps is freed;
  // another chart's record is only freed: its terminate would undo what this chart's set-up
  // has just done to the block (work-vector names, optimization information)
  auto* held = static_cast<ChartOps*>(host::userData(block));
  void* instance = nullptr;
  if (held != nullptr && held->onStart == prototype.onStart) {
    instance = held->instance;
    std::memset(instance, 0, d.layout.size);
  } else {
    if (held != nullptr) host::mxFree(held->instance);
    host::setUserData(block, nullptr);
    // the instance outlives this call: persistent, zero-filled, freed at terminate
    instance = host::mxCalloc(1, d.layout.size);
    if (instance == nullptr) raiseError("Could not allocate memory for chart instance.");
    host::mexMakeMemoryPersistent(instance);
  }
  ChartOps& ops = instanceOps(d, instance);
  ops = prototype;
  ops.instance = instance;
  instanceBlock(d, instance) = block;
  host::setUserData(block, &ops);
  registerChartWithDebugger(d, block, true);
}

void chartInitialize(const ChartDescriptor& d, void* instance) {
  host::SimBlock* block = instanceBlock(d, instance);
  registerChartWithDebugger(d, block, false);
  importWorkspaceParameters(d, instance);
  instanceCurrentEvent(d, instance) = -1;
  chartTime = host::currentTime(block);
  instanceActiveFlag(d, instance) = 0;
}

void chartEnable(const ChartDescriptor& d, void* instance) {
  chartTime = host::currentTime(instanceBlock(d, instance));
}

void chartDisable(const ChartDescriptor& d, void* instance) {
  chartTime = host::currentTime(instanceBlock(d, instance));
}

namespace {

// Every datum's value to the debugger, in data-number order.
[[gnu::noinline]] void observeChartData(const ChartDescriptor& d, void* instance,
                                        const DebugIds& ids, double* const* inputs,
                                        double* const* outputs) {
  for (int n = 0; n < d.dataCount; ++n) {
    const DatumSpec& datum = d.data[n];
    const double* values = datum.kind == DatumKind::kInput    ? inputs[datum.index]
                           : datum.kind == DatumKind::kOutput ? outputs[datum.index]
                                                              : &instanceParameter(d, instance, datum.index);
    for (int k = 0; k < datum.width; ++k)
      (void)host::debug_observe_data_value(ids.machine, ids.chart, ids.instance, n, values[k]);
  }
}

}  // namespace

void chartGateway(const ChartDescriptor& d, void* instance) {
  host::SimBlock* block = instanceBlock(d, instance);
  // the signals of this step; a port the guard refused, or an output without a signal (each
  // reported as the guard reports), ends the step unrun; each port count is asked for once
  double* inputs[kMaxChartInputs];
  double* outputs[kMaxChartOutputs];
  bool complete = true;
  const int inputPorts = host::inputPortCount(block);
  for (int k = 0; k < d.inputCount; ++k) {
    inputs[k] = guardedInputPortSignal(block, k, inputPorts);
    complete = complete && inputs[k] != nullptr;
  }
  const int outputPorts = host::outputPortCount(block);
  for (int k = 0; k < d.outputCount; ++k) {
    outputs[k] = providedOutputPortSignal(block, k + 1, outputPorts);
    if (outputs[k] == nullptr) reportMissingOutputSignal(block, k + 1);
    complete = complete && outputs[k] != nullptr;
  }
  if (!complete) return;

  chartTime = host::currentTime(block);
  const DebugIds ids = debugIdsOf(d, instance);
  std::int32_t& currentEvent = instanceCurrentEvent(d, instance);
  host::debug_chart_call(ids.machine, ids.chart, ids.instance, 1, 1, 0, d.chartObjectNumber,
                         currentEvent, 0, 0, chartTime, 1);
  if (host::debug_tracing) observeChartData(d, instance, ids, inputs, outputs);
  currentEvent = -1;
  d.runChartBody(instance, inputs, outputs);
  host::debug_check_state_consistency(ids.machine, ids.chart, ids.instance);
}

void chartTerminate(const ChartDescriptor& d, void* instance) {
  if (instance != nullptr) {
    host::SimBlock* block = instanceBlock(d, instance);
    if (host::isCodeGeneration(block) || host::isExternalMode(block)) releaseDWorkNames(block);
    host::mxFree(instance);
    host::setUserData(block, nullptr);
  }
  releaseOptimizationInfo();
}

void chartWriteRtw(const ChartDescriptor& /*d*/, host::SimBlock* block) {
  if (host::isCodeGeneration(block))
    writeRtwNameValue(block, 1, "StateflowChartType", "Embedded MATLAB");
}

}  // namespace quarvelin
