// A chart block's registration with the debugger run-time: the chart's description for a new
// chart, coverage, and each datum's compiled sizes, callbacks and value address.
#include <cstdint>

#include "charts/chart_framework.h"
#include "gateway/simulink.h"
#include "host/debugger.h"
#include "host/simblock.h"
#include "machine/Quarvelin_sfun.h"

namespace quarvelin {
namespace {

// Gives a chart block its chart and instance numbers with the debugger, then uses them as the key
// for everything else it declares. The chart-wide description is sent just when the register call
// answers 0, while coverage, compiled types, callbacks and addresses are sent on each full
// registration. A datum's position in the descriptor's table is its number in every loop, so the
// three passes must keep the same indexing.
constexpr std::uint32_t kHostFlagResetOnly = 0x8000;

int scopeOf(DatumKind kind) {
  switch (kind) {
    case DatumKind::kInput: return 1;
    case DatumKind::kOutput: return 2;
    case DatumKind::kParameter: return 10;
  }
  return 0;
}

// Where a datum's value lives: a signal (null when the port has none) or an instance field.
void* valueAddress(const ChartDescriptor& d, void* instance, host::SimBlock* block,
                   const DatumSpec& datum) {
  switch (datum.kind) {
    case DatumKind::kInput: return guardedInputPortSignal(block, datum.index);
    // Output signals are looked up one port higher than the datum's index: index 0 reads port 1.
    // Inputs use their index unchanged.
    case DatumKind::kOutput: return providedOutputPortSignal(block, datum.index + 1);
    // This is the address of the field itself, so a value written through it changes the parameter
    // in the instance.
    case DatumKind::kParameter: return &instanceParameter(d, instance, datum.index);
  }
  return nullptr;
}

}  // namespace

void registerChartWithDebugger(const ChartDescriptor& d, host::SimBlock* block,
                               bool fullRegistration) {
  // Leaves before the block's instance is looked up, so code generation registers nothing.
  if (host::isCodeGeneration(block)) return;
  void* instance = instanceOfBlock(block);
  const std::uint32_t machine = debugMachineNumber;
  // References into the instance record: the register call below writes both numbers through them,
  // and a later reset reads them back from there.
  std::uint32_t& chart = instanceChartNumber(d, instance);
  std::uint32_t& number = instanceInstanceNumber(d, instance);
  // Either condition is enough: with the flag set, a full registration request also ends in a
  // plain reset.
  if ((host::hostFlags(block) & kHostFlagResetOnly) != 0 || !fullRegistration) {
    host::debug_instance_reset(machine, chart, number);
    return;
  }

  const bool chartIsNew =
      host::debug_chart_instance_register(machine, d.chartFileNumber, 1, 1, d.dataCount, 0, 0, 0,
                                          0, 0, &chart, &number, host::blockPath(block),
                                          block) == 0;
  if (chartIsNew) {
    host::debug_chart_set_info_a(machine, chart, 1);
    host::debug_chart_set_info_b(machine, chart, 0, 0, 0);
    for (int n = 0; n < d.dataCount; ++n) {
      const DatumSpec& datum = d.data[n];
      const bool input = datum.kind == DatumKind::kInput;
      const bool output = datum.kind == DatumKind::kOutput;
      // A parameter goes out with scope 10 and both direction flags 0.
      host::debug_chart_describe_data(machine, chart, n, scopeOf(datum.kind), input ? 1 : 0,
                                      output ? 1 : 0, datum.name);
    }
    host::debug_chart_set_info_pair(machine, chart, 0, 0, 2);
    host::debug_chart_set_info_list(machine, chart, 0);
    host::debug_chart_set_info_c(machine, chart, 0);
  }

  // coverage of the chart's one script function and its one decision
  host::debug_cover_init_chart(machine, chart, number, 0, 0, 0, 0);
  host::debug_cover_init_state(machine, chart, number, 0, 0, 0, 0, 0, 0, 0, 0);
  host::debug_cover_init_transition(machine, chart, number, 0, 0, 0, 0, 0, 0);
  host::debug_cover_init_script(machine, chart, number, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0);
  host::debug_cover_init_script_function(machine, chart, number, 0, 0, "eML_blk_kernel", 0, -1,
                                         d.scriptEndOffset);
  host::debug_cover_init_script_if(machine, chart, number, 0, 1, 0, d.ifOffsets[0],
                                   d.ifOffsets[1], d.ifOffsets[2], d.ifOffsets[3]);
  host::debug_instance_set_script_info(machine, chart, number, 0, 0, 0, 1, 0);
  if (chartIsNew)
    host::debug_chart_set_transition_info(machine, chart, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);

  for (int n = 0; n < d.dataCount; ++n) {
    const DatumSpec& datum = d.data[n];
    const Shape shape = vectorShape(datum.width);
    const std::uint32_t dims[1] = {static_cast<std::uint32_t>(datum.width)};
    // Width 1 is described as a scalar with null dimensions; width 5 gives one dimension holding
    // 5.
    const bool vector = datum.width > 1;
    // Inputs get no import callback; outputs and parameters get the one for their shape.
    host::MarshalIn marshalIn = datum.kind == DatumKind::kInput ? nullptr : d.marshal->inOf(shape);
    host::debug_data_set_compiled_info(machine, chart, number, n, 0, vector ? 1 : 0,
                                       vector ? dims : nullptr, 0, 0, 0, 0.0, 1.0, 0, 0,
                                       d.marshal->outOf(shape), marshalIn);
  }
  // a datum whose signal the host did not provide is registered without an address
  for (int n = 0; n < d.dataCount; ++n) {
    void* address = valueAddress(d, instance, block, d.data[n]);
    // Skipping a null address leaves the numbers of later data unchanged, since n still counts the
    // skipped one.
    if (address != nullptr) host::debug_data_set_address(machine, chart, number, n, address, nullptr);
  }
}

}  // namespace quarvelin
