// Chart block set-up at mdlSetWorkWidths: run-time parameters, code-generation behaviour,
// port reuse, option and flag bits and the chart's checksum words.
#include <cstdint>

#include "charts/chart_framework.h"
#include "host/simblock.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

// Run-time parameter names by dialog index.
constexpr const char* kRunTimeParameterNames[kMaxChartParameters] = {"p1", "p2", "p3", "p4",
                                                                     "p5", "p6", "p7", "p8"};

constexpr std::uint32_t kOptionBit29 = 1u << 29;
constexpr std::uint32_t kFlagCodeGenerationBit = 0x100;
constexpr std::uint32_t kFlagNotInlinable = 0x4000;
constexpr std::uint32_t kFlagSetUp = 0x400;

// A host service request, skipped when the block offers no host service entry.
void requestService(host::SimBlock* block, int code, int value, void* pointer) {
  if (host::hasHostService(block)) host::hostService(block, code, value, pointer);
}

}  // namespace

void chartSetWorkWidths(const ChartDescriptor& d, host::SimBlock* block) {
  // the dialog parameters become the run-time parameters "p1", "p2", ...
  requestService(block, 0, host::dialogParameterCount(block), nullptr);
  for (int i = 0; i < d.parameterCount; ++i) {
    host::RunTimeParameterRecord record{i, i, kRunTimeParameterNames[i], 0};
    requestService(block, 32, 0, &record);
  }

  // code generation and external mode: inlining, port reuse and work vectors
  if (host::isCodeGeneration(block) || host::isExternalMode(block)) {
    host::mxArray* info = machineOptimizationInfo();
    std::uint32_t inlinable = queryChartInlinable(block, d.chartKey, info, d.chartFileNumber);
    requestService(block, 31, static_cast<int>(inlinable), nullptr);
    std::uint32_t generated =
        queryOptimizationUint(block, d.chartKey, info, d.chartFileNumber, "RTWCG");
    host::setBlockFlags(block, (host::blockFlags(block) & ~kFlagCodeGenerationBit) |
                                   ((generated & 1u) << 8));
    requestService(block, 92, 1, nullptr);
    requestService(block, 93, 1, nullptr);
    if (host::hasHostService(block)) {
      std::uint32_t once = queryOptimizationUint(block, d.chartKey, info, d.chartFileNumber,
                                                 "gatewayCannotBeInlinedMultipleTimes");
      host::hostService(block, 98, static_cast<int>(once), nullptr);
    }
    if (inlinable != 0) {
      for (int k = 0; k < d.inputCount; ++k) host::setInputPortOptimFlags(block, k, 1);
      markExpressionableInputs(block, d.chartKey, info, d.chartFileNumber, d.inputCount);
      markReusableOutputs(block, d.chartKey, info, d.chartFileNumber, d.outputCount);
    }
    registerMachineParentedDWorks(block, d.chartKey, info, d.chartFileNumber);
    std::uint32_t flags = host::blockFlags(block);
    host::setBlockFlags(block, inlinable == 0 ? flags | kFlagNotInlinable : flags & ~kFlagNotInlinable);
  }

  // in every mode
  host::setOptions(block, host::options(block) | kOptionBit29);
  for (int k = 0; k < 4; ++k) host::setChecksum(block, k, d.checksumWords[k]);
  host::blockMethods(block)->mdlDerivatives = nullptr;
  host::setBlockFlags(block, host::blockFlags(block) | kFlagSetUp);
  if (host::instanceSupportWord(block) != 0) {
    std::uint8_t supported = 1;
    requestService(block, 197, 0, &supported);
  }
}

}  // namespace quarvelin
