// Chart c2_Quarvelin: the mechanism's equation of motion, its constants and its entries.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "charts/chart_framework.h"
#include "charts/chart_instances.h"
#include "charts/charts.h"
#include "charts/marshalling.h"
#include "charts/mldivide.h"
#include "host/debugger.h"
#include "host/matrix.h"
#include "machine/Quarvelin_sfun.h"

namespace quarvelin {
namespace {

using Instance = c2_Quarvelin_ChartInstance;
constexpr int kChartTag = 2;

constexpr PortSpec kInputs[] = {{"x", 4}, {"F12", 1}, {"M23", 1}};
constexpr PortSpec kOutputs[] = {{"xt", 4}};

constexpr ParameterSpec kParameters[] = {
    {"g", 2, "Error evaluating data 'g' in the parent workspace.\n", offsetof(Instance, g)},
    {"lS", 3, "Error evaluating data 'lS' in the parent workspace.\n", offsetof(Instance, lS)},
    {"m2", 4, "Error evaluating data 'm2' in the parent workspace.\n", offsetof(Instance, m2)},
    {"m3", 5, "Error evaluating data 'm3' in the parent workspace.\n", offsetof(Instance, m3)},
    {"I3S3", 0, "Error evaluating data 'I3S3' in the parent workspace.\n",
     offsetof(Instance, I3S3)},
    {"mii", 6, "Error evaluating data 'mii' in the parent workspace.\n", offsetof(Instance, mii)},
    {"b", 1, "Error evaluating data 'b' in the parent workspace.\n", offsetof(Instance, b)},
};

constexpr DatumSpec kData[] = {
    {"x", DatumKind::kInput, 0, 4},        {"F12", DatumKind::kInput, 1, 1},
    {"M23", DatumKind::kInput, 2, 1},      {"xt", DatumKind::kOutput, 0, 4},
    {"g", DatumKind::kParameter, 0, 1},    {"lS", DatumKind::kParameter, 1, 1},
    {"m2", DatumKind::kParameter, 2, 1},   {"m3", DatumKind::kParameter, 3, 1},
    {"I3S3", DatumKind::kParameter, 4, 1}, {"mii", DatumKind::kParameter, 5, 1},
    {"b", DatumKind::kParameter, 6, 1},
};

constexpr SimStateCell kSimStateCells[] = {
    {.name = "xt", .activeFlag = false, .output = 0, .width = 4},
    {.name = "is_active_c2_Quarvelin", .activeFlag = true, .output = 0, .width = 1},
};

const MarshalSet kMarshal = {
    {&marshalOut<kChartTag, Shape::kScalar>, nullptr, &marshalOut<kChartTag, Shape::kVector4>,
     &marshalOut<kChartTag, Shape::kVector5>, &marshalOut<kChartTag, Shape::kMatrix5x5>, nullptr},
    {&marshalIn<kChartTag, Shape::kScalar>, nullptr, &marshalIn<kChartTag, Shape::kVector4>,
     &marshalIn<kChartTag, Shape::kVector5>, &marshalIn<kChartTag, Shape::kMatrix5x5>, nullptr},
};

// The body's symbol scope: the names of its locals, by symbol index.
constexpr int kSymbolCount = 23;
constexpr const char* kSymbolNames[kSymbolCount] = {
    "x12",    "fi23", "x12t",    "fi23t", "A_Npos", "A_Nneg", "B",  "Xpos",
    "Xneg",   "Npos", "nargin",  "nargout", "x",    "F12",    "M23", "g",
    "lS",     "m2",   "m3",      "I3S3",  "mii",    "b",      "xt",
};

}  // namespace

extern const ChartDescriptor c2_Quarvelin_descriptor = {
    .name = "c2_Quarvelin",
    .chartFileNumber = 2,
    .chartObjectNumber = 0,
    .layout = {.size = sizeof(Instance),
               .block = offsetof(Instance, block),
               .ops = offsetof(Instance, ops),
               .debugChartNumber = offsetof(Instance, debugChartNumber),
               .debugInstanceNumber = offsetof(Instance, debugInstanceNumber),
               .currentEvent = offsetof(Instance, currentEvent),
               .activeFlag = offsetof(Instance, is_active_c2_Quarvelin)},
    .inputCount = 3,
    .inputs = kInputs,
    .outputCount = 1,
    .outputs = kOutputs,
    .parameterCount = 7,
    .parameters = kParameters,
    .dataCount = 11,
    .data = kData,
    .chartKey = "kvzN6WM36u6sh2EC7OV0CH",
    .checksumWords = {3826438274u, 3487432214u, 91808857u, 1928502774u},
    .scriptEndOffset = 945,
    .ifOffsets = {828, 850, 893, 943},
    .marshal = &kMarshal,
    .checkSum = {1438067201.0, 1608888574.0, 11814766.0, 2015744724.0},
    .interfaceChecksum = "3tn5ZQS20tf3AyB29oPFhE",
    .firstResolvedRow = 25,
    .resolvedRowCount = 118,
    .simStateCellCount = 2,
    .simStateCells = kSimStateCells,
    .varInfoText =
        "100 S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"xt\",},{M[8],M[0],"
        "T\"is_active_c2_Quarvelin\",}}",
    .runChartBody = &c2_Quarvelin_runChartBody,
};

// One step of the MATLAB function of c2: from the state x, F12 and M23 the state derivative xt.
void c2_Quarvelin_runChartBody(void* instance, double* const* inputs, double* const* outputs) {
  Instance* chart = static_cast<Instance*>(instance);
  const DebugIds ids{debugMachineNumber, chart->debugChartNumber, chart->debugInstanceNumber};
  const std::uint32_t m = ids.machine, c = ids.chart, i = ids.instance;
  auto line = [&](int n) { host::debug_script_line(m, c, i, 0, chart->currentEvent, n, chartTime, 0); };

  // the locals, each with a value before the debugger can see it; the matrices and vectors of
  // the solves need one only while it observes, since otherwise each is written in full before
  // it is read
  double x12 = 0.0, fi23 = 0.0, x12t = 0.0, fi23t = 0.0;
  double A_Npos[25], A_Nneg[25];
  double B[5], Xpos[5], Xneg[5];
  double Npos = 0.0;
  double nargin = 10.0, nargout = 1.0;
  double x[4];
  double F12, M23;
  double g, lS, m2, m3, I3S3, mii, b;
  double xt[4] = {};
  std::int32_t indexMap[kSymbolCount];
  if (host::debug_tracing) {
    for (double* local : {A_Npos, A_Nneg}) std::fill_n(local, 25, 0.0);
    for (double* local : {B, Xpos, Xneg}) std::fill_n(local, 5, 0.0);
  }

  // entry into the script function
  host::debug_chart_call(m, c, i, 1, 1, 3, 0, chart->currentEvent, 0, 0, chartTime, 1);
  for (int k = 0; k < 4; ++k) x[k] = inputs[0][k];
  F12 = inputs[1][0];
  M23 = inputs[2][0];
  g = chart->g;
  lS = chart->lS;
  m2 = chart->m2;
  m3 = chart->m3;
  I3S3 = chart->I3S3;
  mii = chart->mii;
  b = chart->b;

  // the symbol scope; popped on every way out of the body
  host::debug_symbol_scope_push(0, kSymbolCount, kSymbolCount, kSymbolNames, indexMap);
  try {
    auto writable = [&](void* address, int index, Shape shape) {
      host::debug_symbol_add(address, index, kMarshal.outOf(shape), kMarshal.inOf(shape));
    };
    auto readOnly = [&](void* address, int index, Shape shape) {
      host::debug_symbol_add_read_only(address, index, kMarshal.outOf(shape));
    };
    writable(&x12, 0, Shape::kScalar);
    writable(&fi23, 1, Shape::kScalar);
    writable(&x12t, 2, Shape::kScalar);
    writable(&fi23t, 3, Shape::kScalar);
    writable(A_Npos, 4, Shape::kMatrix5x5);
    writable(A_Nneg, 5, Shape::kMatrix5x5);
    writable(B, 6, Shape::kVector5);
    writable(Xpos, 7, Shape::kVector5);
    writable(Xneg, 8, Shape::kVector5);
    writable(&Npos, 9, Shape::kScalar);
    writable(&nargin, 10, Shape::kScalar);
    writable(&nargout, 11, Shape::kScalar);
    readOnly(x, 12, Shape::kVector4);
    readOnly(&F12, 13, Shape::kScalar);
    readOnly(&M23, 14, Shape::kScalar);
    writable(&g, 15, Shape::kScalar);
    writable(&lS, 16, Shape::kScalar);
    writable(&m2, 17, Shape::kScalar);
    writable(&m3, 18, Shape::kScalar);
    writable(&I3S3, 19, Shape::kScalar);
    writable(&mii, 20, Shape::kScalar);
    writable(&b, 21, Shape::kScalar);
    writable(xt, 22, Shape::kVector4);

    // function entry for coverage
    host::debug_cover_script_decision(m, c, i, 0, 0, 1, 0, 0);

    line(4);
    for (double& v : xt) v = 0.0;
    line(5);
    x12 = x[0];
    line(6);
    fi23 = x[1];
    line(7);
    x12t = x[2];
    line(8);
    fi23t = x[3];

    // the system for a non-negative normal force, column-major
    // the angle's cosine and sine, each called once for all its uses on this line and kept
    // with the angle they are of: the same call on the same argument answers the same bits
    line(13);
    const double mu = mii * host::muDoubleScalarSign(x12t);
    const double angle = fi23;
    double cosFi23 = host::muDoubleScalarCos(angle);
    double sinFi23 = host::muDoubleScalarSin(angle);
    const double Kc = (m3 * lS) * cosFi23;
    const double Ks = (m3 * lS) * sinFi23;
    const double C = (-lS) * cosFi23;
    const double S = (-lS) * sinFi23;
    const double system[25] = {
        m2,   0.0,  m3,  0.0, 0.0,   // column 1
        0.0,  0.0,  Kc,  Ks,  I3S3,  // column 2
        -1.0, 0.0,  1.0, 0.0, C,     // column 3
        0.0,  -1.0, 0.0, 1.0, S,     // column 4
        mu,   -1.0, 0.0, 0.0, 0.0,   // column 5
    };
    for (int k = 0; k < 25; ++k) A_Npos[k] = system[k];

    // the same with the friction term's sign reversed
    line(19);
    for (int k = 0; k < 25; ++k) A_Nneg[k] = A_Npos[k];
    line(20);
    A_Nneg[20] = -A_Npos[20];

    // line 13's cosine and sine hold here while fi23 has the same bits; a debugger that
    // observes the lines between may have set it (a breakpoint's marshal-in), and then they
    // are called anew
    line(22);
    if (std::bit_cast<std::uint64_t>(fi23) != std::bit_cast<std::uint64_t>(angle)) {
      cosFi23 = host::muDoubleScalarCos(fi23);
      sinFi23 = host::muDoubleScalarSin(fi23);
    }
    const double fi23tSquared = host::muDoubleScalarPower(fi23t, 2.0);
    B[0] = ((-b) * x12t) + F12;
    B[1] = (-m2) * g;
    B[2] = ((m3 * lS) * sinFi23) * fi23tSquared;
    B[3] = ((((-m3) * lS) * cosFi23) * fi23tSquared) - (m3 * g);
    B[4] = M23;

    // both solves; while nothing observes the order of their calls, in lockstep
    if (host::debug_tracing) {
      line(27);
      mldivide(ids, A_Npos, B, Xpos);
      line(28);
      mldivide(ids, A_Nneg, B, Xneg);
    } else {
      mldivideLockstep(A_Npos, A_Nneg, B, Xpos, Xneg);
    }
    line(29);
    Npos = Xpos[4];

    line(32);
    xt[0] = x[2];
    line(33);
    xt[1] = x[3];

    // the friction case by the sign of the normal force (NaN: the second)
    line(34);
    const int nonNegative = host::muDoubleScalarAbs(Npos) == Npos ? 1 : 0;
    if (host::debug_cover_script_decision(m, c, i, 1, 0, 1, 0, nonNegative) != 0) {
      line(35);
      xt[2] = Xpos[0];
      line(36);
      xt[3] = Xpos[1];
    } else {
      line(38);
      xt[2] = Xneg[0];
      line(39);
      xt[3] = Xneg[1];
    }
    line(-39);
  } catch (...) {
    host::debug_symbol_scope_pop();
    throw;
  }
  host::debug_symbol_scope_pop();

  for (int k = 0; k < 4; ++k) outputs[0][k] = xt[k];
  // exit from the script function
  host::debug_chart_call(m, c, i, 1, 1, 999, 0, chart->currentEvent, 0, 0, chartTime, 1);
}

using c2Entries = ChartEntries<c2_Quarvelin_descriptor>;

void c2_Quarvelin_method_dispatcher(host::SimBlock* block, std::int32_t method, void* /*data*/) {
  c2Entries::dispatch(block, method);
}
void c2_Quarvelin_chartCheckSum(host::mxArray* matrix) {
  chartCheckSum(c2_Quarvelin_descriptor, matrix);
}
host::mxArray* c2_Quarvelin_autoinheritanceInfo() {
  return chartAutoinheritanceInfo(c2_Quarvelin_descriptor);
}
host::mxArray* c2_Quarvelin_resolvedFunctionsInfo() {
  return chartResolvedFunctionsInfo(c2_Quarvelin_descriptor);
}

}  // namespace quarvelin
