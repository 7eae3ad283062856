// The chart framework both charts share in shape: the per-chart constants record, the access
// to a chart's instance record, and the framework operations that work from those constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charts/chart_ops.h"
#include "host/debugger.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace quarvelin {

inline constexpr int kMaxChartInputs = 5;
inline constexpr int kMaxChartOutputs = 3;
inline constexpr int kMaxChartParameters = 8;
inline constexpr int kMaxChartData = 16;
inline constexpr int kMaxSimStateCells = 4;

// The value shapes a chart's data and body locals take; each has its pair of marshalling
// callbacks.
enum class Shape : std::uint8_t {
  kScalar,
  kVector2,
  kVector4,
  kVector5,
  kMatrix5x5,
  kMatrix2x2,
};
inline constexpr int kShapeCount = 6;
inline constexpr int kMaxShapeElements = 25;

// Elements, rows and columns of a shape (a vector is a column).
struct ShapeSize {
  int rows;
  int columns;
};
constexpr ShapeSize shapeSize(Shape shape) {
  switch (shape) {
    case Shape::kScalar: return {1, 1};
    case Shape::kVector2: return {2, 1};
    case Shape::kVector4: return {4, 1};
    case Shape::kVector5: return {5, 1};
    case Shape::kMatrix5x5: return {5, 5};
    case Shape::kMatrix2x2: return {2, 2};
  }
  return {1, 1};
}
constexpr Shape vectorShape(int width) {
  return width == 2 ? Shape::kVector2 : width == 4 ? Shape::kVector4 : width == 5 ? Shape::kVector5
                                                                                   : Shape::kScalar;
}

// One chart's own marshalling callbacks, by shape; null where the chart has none.
struct MarshalSet {
  host::MarshalOut out[kShapeCount];
  host::MarshalIn in[kShapeCount];
  host::MarshalOut outOf(Shape shape) const { return out[static_cast<int>(shape)]; }
  host::MarshalIn inOf(Shape shape) const { return in[static_cast<int>(shape)]; }
};

// Where a chart's instance record keeps the fields the framework touches (byte offsets).
struct InstanceLayout {
  std::size_t size;
  std::size_t block;
  std::size_t ops;
  std::size_t debugChartNumber;
  std::size_t debugInstanceNumber;
  std::size_t currentEvent;
  std::size_t activeFlag;
};

// A workspace parameter, in storage (= import) order.
struct ParameterSpec {
  const char* name;
  int dialogIndex;          // which dialog parameter supplies it
  const char* errorPrefix;  // set while it is imported
  std::size_t offset;       // its double in the instance record
};

// A signal port of the chart: input port k, or data output k on output port k + 1.
struct PortSpec {
  const char* name;
  int width;
};

enum class DatumKind : std::uint8_t { kInput, kOutput, kParameter };

// A chart datum as the debugger knows it, in data-number order.
struct DatumSpec {
  const char* name;
  DatumKind kind;
  int index;  // input port, data output or parameter position
  int width;  // elements
};

// A cell of the raw SimState: a data output or the chart active flag.
struct SimStateCell {
  const char* name;
  bool activeFlag;  // false: data output `output`
  int output;
  int width;
};

// Everything that tells one chart from the other.
struct ChartDescriptor {
  const char* name;  // "c2_Quarvelin"
  std::uint32_t chartFileNumber;
  int chartObjectNumber;  // passed at gateway entry
  InstanceLayout layout;

  int inputCount;
  const PortSpec* inputs;
  int outputCount;
  const PortSpec* outputs;
  int parameterCount;
  const ParameterSpec* parameters;
  int dataCount;
  const DatumSpec* data;

  // block set-up
  const char* chartKey;
  std::uint32_t checksumWords[4];
  // debugger registration
  int scriptEndOffset;
  int ifOffsets[4];
  const MarshalSet* marshal;
  // build metadata
  double checkSum[4];
  const char* interfaceChecksum;
  int firstResolvedRow;  // where the chart's calls start in the shared resolution record
  int resolvedRowCount;
  // SimState
  int simStateCellCount;
  const SimStateCell* simStateCells;
  const char* varInfoText;

  // One step of the chart's MATLAB function: reads the inputs and the parameters, writes the
  // outputs (inputs[k]: input port k; outputs[k]: data output k).
  void (*runChartBody)(void* instance, double* const* inputs, double* const* outputs);
};

// --- typed access to the instance record's framework fields
template <class T>
inline T& instanceField(void* instance, std::size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(instance) + offset);
}
inline host::SimBlock*& instanceBlock(const ChartDescriptor& d, void* instance) {
  return instanceField<host::SimBlock*>(instance, d.layout.block);
}
inline ChartOps& instanceOps(const ChartDescriptor& d, void* instance) {
  return instanceField<ChartOps>(instance, d.layout.ops);
}
inline std::uint32_t& instanceChartNumber(const ChartDescriptor& d, void* instance) {
  return instanceField<std::uint32_t>(instance, d.layout.debugChartNumber);
}
inline std::uint32_t& instanceInstanceNumber(const ChartDescriptor& d, void* instance) {
  return instanceField<std::uint32_t>(instance, d.layout.debugInstanceNumber);
}
inline std::int32_t& instanceCurrentEvent(const ChartDescriptor& d, void* instance) {
  return instanceField<std::int32_t>(instance, d.layout.currentEvent);
}
inline std::uint8_t& instanceActiveFlag(const ChartDescriptor& d, void* instance) {
  return instanceField<std::uint8_t>(instance, d.layout.activeFlag);
}
inline double& instanceParameter(const ChartDescriptor& d, void* instance, int position) {
  return instanceField<double>(instance, d.parameters[position].offset);
}
// The instance whose ChartOps the block's userData holds, or null.
void* instanceOfBlock(host::SimBlock* block);

// The three numbers that open nearly every debugger operation of a chart instance.
struct DebugIds {
  std::uint32_t machine;
  std::uint32_t chart;
  std::uint32_t instance;
};
DebugIds debugIdsOf(const ChartDescriptor& d, void* instance);

// --- framework operations (one definition each, driven by the constants)
void chartMethodDispatcher(const ChartDescriptor& d, const ChartOps& prototype,
                           host::SimBlock* block, std::int32_t method);
void chartStart(const ChartDescriptor& d, const ChartOps& prototype, host::SimBlock* block);
void chartInitialize(const ChartDescriptor& d, void* instance);
void chartEnable(const ChartDescriptor& d, void* instance);
void chartDisable(const ChartDescriptor& d, void* instance);
void chartGateway(const ChartDescriptor& d, void* instance);
void chartTerminate(const ChartDescriptor& d, void* instance);
void chartWriteRtw(const ChartDescriptor& d, host::SimBlock* block);
// Block set-up at mdlSetWorkWidths.
void chartSetWorkWidths(const ChartDescriptor& d, host::SimBlock* block);
// Workspace parameters into the instance; the parameter update of method 118.
void importWorkspaceParameters(const ChartDescriptor& d, void* instance);
void chartProcessParameters(const ChartDescriptor& d, host::SimBlock* block);
// Debugger registration: in full at start, as an instance reset at initialization.
void registerChartWithDebugger(const ChartDescriptor& d, host::SimBlock* block,
                               bool fullRegistration);
// SimState: new arrays owned by the caller; setRawSimState consumes `raw`.
host::mxArray* chartSimStateInfo(const ChartDescriptor& d);
host::mxArray* getRawSimState(const ChartDescriptor& d, void* instance);
void setRawSimState(const ChartDescriptor& d, void* instance, host::mxArray* raw);
host::mxArray* chartGetSimState(const ChartDescriptor& d, host::SimBlock* block);
void chartSetSimState(const ChartDescriptor& d, host::SimBlock* block, const host::mxArray* state);
// Build metadata.
void chartCheckSum(const ChartDescriptor& d, host::mxArray* matrix);
host::mxArray* chartAutoinheritanceInfo(const ChartDescriptor& d);
host::mxArray* chartResolvedFunctionsInfo(const ChartDescriptor& d);

// The ChartOps entries of the chart whose constants are D.
template <const ChartDescriptor& D>
struct ChartEntries {
  static void onGateway(void* instance) { chartGateway(D, instance); }
  static void onInitialize(void* instance) { chartInitialize(D, instance); }
  static void onTerminate(void* instance) { chartTerminate(D, instance); }
  static void onEnable(void* instance) { chartEnable(D, instance); }
  static void onDisable(void* instance) { chartDisable(D, instance); }
  static host::mxArray* onGetSimState(host::SimBlock* block) { return chartGetSimState(D, block); }
  static host::mxArray* simStateInfo() { return chartSimStateInfo(D); }
  static void onSetSimState(host::SimBlock* block, const host::mxArray* state) {
    chartSetSimState(D, block, state);
  }
  static void onWriteRtw(host::SimBlock* block) { chartWriteRtw(D, block); }
  static void onSetWorkWidths(host::SimBlock* block) { chartSetWorkWidths(D, block); }
  static void onStart(host::SimBlock* block);

  // The record as a start fills it, without its instance; the optional operations the charts
  // do not have stay null.
  static constexpr ChartOps prototype = {
      .isMatlabFunctionChart = 1,
      .instance = nullptr,
      .onGateway = &onGateway,
      .onExternalMode = nullptr,
      .onBeforeStep = nullptr,
      .onBeforeRepeatStep = nullptr,
      .onAfterStep = nullptr,
      .onInitialize = &onInitialize,
      .onTerminate = &onTerminate,
      .onEnable = &onEnable,
      .onDisable = &onDisable,
      .onGetSimState = &onGetSimState,
      .simStateInfo = &simStateInfo,
      .onSetSimState = &onSetSimState,
      .onZeroCrossings = nullptr,
      .onOutputs = nullptr,
      .onDerivatives = nullptr,
      .onWriteRtw = &onWriteRtw,
      .onSetWorkWidths = &onSetWorkWidths,
      .onStart = &onStart,
  };

  static void dispatch(host::SimBlock* block, std::int32_t method) {
    chartMethodDispatcher(D, prototype, block, method);
  }
};
template <const ChartDescriptor& D>
void ChartEntries<D>::onStart(host::SimBlock* block) {
  chartStart(D, prototype, block);
}

}  // namespace quarvelin
