// A chart block's SimState: its outputs and active flag as a raw cell array, converted to and
// from Simulink's form by MATLAB ("sfprivate"). An output whose port has no signal is absent
// from the state: its cell stays empty at a save and is passed over at a restore.
#include <cstdint>
#include <cstring>
#include <span>

#include "bridge/element_type.h"
#include "bridge/encoded_array.h"
#include "bridge/error_trap.h"
#include "bridge/export.h"
#include "bridge/import.h"
#include "bridge/matlab_call.h"
#include "charts/chart_framework.h"
#include "charts/owned_array.h"
#include "gateway/simulink.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace quarvelin {
namespace {

// The value of one cell: an output signal (null when the port has none) or the instance's
// active flag.
void* cellAddress(const ChartDescriptor& d, void* instance, const SimStateCell& cell) {
  if (cell.activeFlag) return &instanceActiveFlag(d, instance);
  return providedOutputPortSignal(instanceBlock(d, instance), cell.output + 1);
}

struct CellFormat {
  int type;
  int layout;
  std::uint32_t dims[1];
  std::size_t dimCount;
};
CellFormat formatOf(const SimStateCell& cell) {
  if (cell.activeFlag) return {kTypeUint8, kLayoutRowMajor, {0}, 0};
  if (cell.width == 1) return {kTypeDouble, kLayoutRowMajor, {0}, 0};
  return {kTypeDouble, kLayoutColumnMajor, {static_cast<std::uint32_t>(cell.width)}, 1};
}

// sfprivate(command, block handle, value, SimState info) through the trapped call; the four
// arguments are destroyed before anything else happens. Answers the result (owned by the
// caller) or raises `failure`.
template <class MakeValue>
host::mxArray* convertSimState(const ChartDescriptor& d, host::SimBlock* block,
                               const char* command, MakeValue makeValue, const char* failure) {
  OwnedArray arguments[4];
  arguments[0].reset(host::mxCreateString(command));
  arguments[1].reset(host::mxCreateDoubleScalar(host::blockHandle(block)));
  arguments[2].reset(makeValue());
  arguments[3].reset(chartSimStateInfo(d));
  host::mxArray* inputs[4] = {arguments[0].get(), arguments[1].get(), arguments[2].get(),
                              arguments[3].get()};
  host::mxArray* result = nullptr;
  int status = callMatlabTrapped(1, &result, 4, inputs, "sfprivate");
  for (OwnedArray& argument : arguments) argument.reset();
  if (status != 0 || result == nullptr) {
    if (result != nullptr) host::mxDestroyArray(result);
    raiseError("%s", failure);
  }
  return result;
}

}  // namespace

host::mxArray* chartSimStateInfo(const ChartDescriptor& d) {
  const char* const texts[1] = {d.varInfoText};
  OwnedArray varInfo(decodeStructArray(texts, d.simStateCellCount, 10));
  const char* fields[2] = {"chartChecksum", "varInfo"};
  host::mxArray* info = host::mxCreateStructMatrix(1, 1, 2, fields);
  host::mxArray* checksum = host::mxCreateDoubleMatrix(1, 4, host::mxREAL);
  chartCheckSum(d, checksum);
  host::mxSetField(info, 0, "chartChecksum", checksum);
  host::mxSetField(info, 0, "varInfo", varInfo.release());
  return info;
}

host::mxArray* getRawSimState(const ChartDescriptor& d, void* instance) {
  OwnedArray raw(createCellColumn(static_cast<std::uint32_t>(d.simStateCellCount)));
  for (int k = 0; k < d.simStateCellCount; ++k) {
    const SimStateCell& cell = d.simStateCells[k];
    const void* address = cellAddress(d, instance, cell);
    if (address == nullptr) continue;
    CellFormat format = formatOf(cell);
    host::mxArray* value = exportValue("y", address, format.type, Complexity::kReal, format.layout,
                                       std::span<const std::uint32_t>(format.dims, format.dimCount));
    setCell(raw.get(), static_cast<std::uint32_t>(k), value);
  }
  return raw.release();
}

void setRawSimState(const ChartDescriptor& d, void* instance, host::mxArray* raw) {
  OwnedArray owned(raw);
  for (int k = 0; k < d.simStateCellCount; ++k) {
    const SimStateCell& cell = d.simStateCells[k];
    void* address = cellAddress(d, instance, cell);
    if (address == nullptr) continue;
    CellFormat format = formatOf(cell);
    DataIdentifier identifier{cell.name, nullptr};
    double values[kMaxShapeElements];
    std::uint8_t flag = 0;
    void* buffer = cell.activeFlag ? static_cast<void*>(&flag) : static_cast<void*>(values);
    importIdentified(&identifier, makeReference(getCell(owned.get(), static_cast<std::uint32_t>(k))),
                     buffer, ImportMatch::kStrict, format.type, Complexity::kReal, format.layout,
                     std::span<const std::uint32_t>(format.dims, format.dimCount));
    // the whole datum once it is imported
    if (cell.activeFlag) {
      instanceActiveFlag(d, instance) = flag;
    } else {
      double* signal = static_cast<double*>(address);
      for (int e = 0; e < cell.width; ++e) signal[e] = values[e];
    }
  }
}

host::mxArray* chartGetSimState(const ChartDescriptor& d, host::SimBlock* block) {
  void* instance = instanceOfBlock(block);
  return convertSimState(
      d, block, "chart_simctx_raw2high", [&] { return getRawSimState(d, instance); },
      "Stateflow Internal Error: \nError calling 'chart_simctx_raw2high'.\n");
}

void chartSetSimState(const ChartDescriptor& d, host::SimBlock* block, const host::mxArray* state) {
  void* instance = instanceOfBlock(block);
  OwnedArray converted(convertSimState(
      d, block, "chart_simctx_high2raw", [&] { return host::mxDuplicateArray(state); },
      "Stateflow Internal Error: \nError calling 'chart_simctx_high2raw'.\n"));
  setRawSimState(d, instance, host::mxDuplicateArray(converted.get()));
}

}  // namespace quarvelin
