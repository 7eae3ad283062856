// Code-generation optimization info: the machine's optimization-information array, cached for
// the module, and the typed queries of Stateflow ("sf") that the chart set-up makes.
#include <cstddef>

#include "bridge/error_trap.h"
#include "bridge/matlab_call.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/array_elements.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

// The machine's optimization-information array: persistent while held, null at load.
host::mxArray* optimizationInfoCache = nullptr;

constexpr const char kQueryFailed[] =
    "Stateflow Internal Error: \nError calling rtw_optimization info.\nPlease regenerate code to "
    "fix this problem.\n";

// The six inputs of one "rtw_optimization_info" query. Only the four texts and the number are
// this frame's; `info` stays the caller's.
struct QueryInputs {
  host::mxArray* arrays[6];

  QueryInputs(host::mxArray* info, std::uint32_t chartFileNumber, const char* chartKey,
              const char* property)
      : arrays{host::mxCreateString("Private"), host::mxCreateString("rtw_optimization_info"), info,
               host::mxCreateDoubleScalar(static_cast<double>(chartFileNumber)),
               host::mxCreateString(chartKey != nullptr ? chartKey : ""),
               host::mxCreateString(property)} {}

  // Destroys the inputs this frame made (never `info`); called on every path, raises included.
  void destroy() {
    for (int k = 0; k < 6; ++k) {
      if (k != 2 && arrays[k] != nullptr) host::mxDestroyArray(arrays[k]);
      arrays[k] = nullptr;
    }
  }
};

// Calls "sf" with the query; the answer (or null) into `answer`. Non-zero when the call failed.
int callQuery(host::mxArray* info, std::uint32_t chartFileNumber, const char* chartKey,
              const char* property, host::mxArray** answer) {
  QueryInputs inputs(info, chartFileNumber, chartKey, property);
  host::mxArray* results[1] = {nullptr};
  int status = callMatlabTrapped(1, results, 6, inputs.arrays, "sf");
  inputs.destroy();
  *answer = status == 0 ? results[0] : nullptr;
  if (status != 0 && results[0] != nullptr) host::mxDestroyArray(results[0]);
  return status;
}

// The answer of a port query, or null when Stateflow answered nothing or an empty array (which
// is destroyed here).
host::mxArray* queryPortAnswer(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                               std::uint32_t chartFileNumber, const char* property) {
  host::mxArray* answer = queryOptimizationArray(block, chartKey, info, chartFileNumber, property);
  if (answer != nullptr && host::mxIsEmpty(answer)) {
    host::mxDestroyArray(answer);
    return nullptr;
  }
  return answer;
}

void releaseOptimizationInfoAtExit() { releaseOptimizationInfo(); }

}  // namespace

// "sf" "Private" "preload_infomatman_for_rtw_optimization_info" for the machine: a new array
// owned by the caller. Raises when the call fails or answers nothing.
host::mxArray* loadOptimizationInfo(const char* machineName) {
  host::mxArray* inputs[4] = {host::mxCreateString("Private"),
                              host::mxCreateString("preload_infomatman_for_rtw_optimization_info"),
                              host::mxCreateString(machineName), host::mxCreateString(machineName)};
  host::mxArray* results[1] = {nullptr};
  int status = callMatlabTrapped(1, results, 4, inputs, "sf");
  for (host::mxArray* input : inputs) host::mxDestroyArray(input);
  if (status != 0 || results[0] == nullptr) {
    if (results[0] != nullptr) host::mxDestroyArray(results[0]);
    raiseError("Stateflow Internal Error: \nError calling "
               "preload_infomatman_for_rtw_optimization_info.\n");
  }
  return results[0];
}

// The machine's optimization information, loaded on first use and then kept (persistent) until
// released; the module still owns it. Also released when the module is unloaded.
host::mxArray* machineOptimizationInfo() {
  if (optimizationInfoCache == nullptr) {
    host::mxArray* info = loadOptimizationInfo(kMachineName);
    host::mexMakeArrayPersistent(info);
    optimizationInfoCache = info;
    host::mexAtExit(releaseOptimizationInfoAtExit);
  }
  return optimizationInfoCache;
}

// Destroys the cached optimization information, if any; the next use loads it afresh.
void releaseOptimizationInfo() {
  if (optimizationInfoCache == nullptr) return;
  host::mxDestroyArray(optimizationInfoCache);
  optimizationInfoCache = nullptr;
}

// The chart's `property` as an unsigned 32-bit integer (element 0, by its class); 0 when
// Stateflow answers nothing. Raises when the call fails or the answer is empty.
std::uint32_t queryOptimizationUint(host::SimBlock* /*block*/, const char* chartKey,
                                    host::mxArray* info, std::uint32_t chartFileNumber,
                                    const char* property) {
  host::mxArray* answer = nullptr;
  if (callQuery(info, chartFileNumber, chartKey, property, &answer) != 0)
    raiseError("Stateflow Internal Error: \nInternal error calling rtw_optimization info.\n");
  if (answer == nullptr) return 0;
  if (host::mxGetNumberOfElements(answer) == 0) {
    host::mxDestroyArray(answer);
    raiseError("Stateflow Internal Error: \nrtw_optimization info did not return a valid "
               "chart_inlinable property\n");
  }
  std::uint32_t value = uintElement(answer, 0);
  host::mxDestroyArray(answer);
  return value;
}

// Whether the chart may be inlined ("chart_inlinable").
std::uint32_t queryChartInlinable(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                                  std::uint32_t chartFileNumber) {
  return queryOptimizationUint(block, chartKey, info, chartFileNumber, "chart_inlinable");
}

// The chart's `property` as Stateflow answers it: a new array owned by the caller, or null.
// Without a block the chart key is sent as the empty text. Raises when the call fails.
host::mxArray* queryOptimizationArray(host::SimBlock* block, const char* chartKey,
                                      host::mxArray* info, std::uint32_t chartFileNumber,
                                      const char* property) {
  host::mxArray* answer = nullptr;
  if (callQuery(info, chartFileNumber, block != nullptr ? chartKey : "", property, &answer) != 0)
    raiseError("%s", kQueryFailed);
  return answer;
}

// Marks each input port expressionable or not by "expressionable_inputs". An absent or empty
// answer changes nothing; a count that differs from `inputCount` raises before any port changes.
void markExpressionableInputs(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                              std::uint32_t chartFileNumber, int inputCount) {
  host::mxArray* answer =
      queryPortAnswer(block, chartKey, info, chartFileNumber, "expressionable_inputs");
  if (answer == nullptr) return;
  const std::size_t count = host::mxGetNumberOfElements(answer);
  if (count != static_cast<std::size_t>(inputCount)) {
    host::mxDestroyArray(answer);
    raiseError("Stateflow Internal Error: \nNumber of input data returned by rtw_optimization "
               "info = %d\nNumber of input data expected by Sfunction = %d\n",
               static_cast<int>(count), inputCount);
  }
  for (int i = 0; i < inputCount; ++i)
    host::setInputPortExpressionable(block, i, uintElement(answer, static_cast<std::size_t>(i)) != 0);
  host::mxDestroyArray(answer);
}

// Lets each data output (ports 1 onward) reuse its buffer when "reusable_outputs" says so. An
// absent or empty answer changes nothing; a count that differs from `outputCount` raises before
// any port changes.
void markReusableOutputs(host::SimBlock* block, const char* chartKey, host::mxArray* info,
                         std::uint32_t chartFileNumber, int outputCount) {
  host::mxArray* answer = queryPortAnswer(block, chartKey, info, chartFileNumber, "reusable_outputs");
  if (answer == nullptr) return;
  const std::size_t count = host::mxGetNumberOfElements(answer);
  if (count != static_cast<std::size_t>(outputCount)) {
    host::mxDestroyArray(answer);
    raiseError("Stateflow Internal Error: \nNumber of output data returned by rtw_optimization "
               "info = %d\nNumber of output data expected by Sfunction = %d\n Please regenerate "
               "code to fix this problem.\n",
               static_cast<int>(count), outputCount);
  }
  for (int k = 1; k <= outputCount; ++k)
    if (uintElement(answer, static_cast<std::size_t>(k - 1)) != 0)
      host::setOutputPortOptimFlags(block, k, 1);
  host::mxDestroyArray(answer);
}

}  // namespace quarvelin
