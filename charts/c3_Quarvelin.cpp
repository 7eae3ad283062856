// Chart c3_Quarvelin: the trajectory-tracking controller, its constants and its entries.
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

using Instance = c3_Quarvelin_ChartInstance;
constexpr int kChartTag = 3;

constexpr PortSpec kInputs[] = {{"x", 4}, {"qd", 2}, {"qdt", 2}, {"qdtt", 2}, {"epsil", 2}};
constexpr PortSpec kOutputs[] = {{"F12", 1}, {"M23", 1}, {"epsilt", 2}};

constexpr ParameterSpec kParameters[] = {
    {"g", 2, "Error evaluating data 'g' in the parent workspace.\n", offsetof(Instance, g)},
    {"l3", 3, "Error evaluating data 'l3' in the parent workspace.\n", offsetof(Instance, l3)},
    {"lS", 4, "Error evaluating data 'lS' in the parent workspace.\n", offsetof(Instance, lS)},
    {"m2", 5, "Error evaluating data 'm2' in the parent workspace.\n", offsetof(Instance, m2)},
    {"m3", 6, "Error evaluating data 'm3' in the parent workspace.\n", offsetof(Instance, m3)},
    {"I3S3", 0, "Error evaluating data 'I3S3' in the parent workspace.\n",
     offsetof(Instance, I3S3)},
    {"mii", 7, "Error evaluating data 'mii' in the parent workspace.\n", offsetof(Instance, mii)},
    {"b", 1, "Error evaluating data 'b' in the parent workspace.\n", offsetof(Instance, b)},
};

constexpr DatumSpec kData[] = {
    {"F12", DatumKind::kOutput, 0, 1},     {"M23", DatumKind::kOutput, 1, 1},
    {"epsilt", DatumKind::kOutput, 2, 2},  {"x", DatumKind::kInput, 0, 4},
    {"qd", DatumKind::kInput, 1, 2},       {"qdt", DatumKind::kInput, 2, 2},
    {"qdtt", DatumKind::kInput, 3, 2},     {"epsil", DatumKind::kInput, 4, 2},
    {"g", DatumKind::kParameter, 0, 1},    {"l3", DatumKind::kParameter, 1, 1},
    {"lS", DatumKind::kParameter, 2, 1},   {"m2", DatumKind::kParameter, 3, 1},
    {"m3", DatumKind::kParameter, 4, 1},   {"I3S3", DatumKind::kParameter, 5, 1},
    {"mii", DatumKind::kParameter, 6, 1},  {"b", DatumKind::kParameter, 7, 1},
};

constexpr SimStateCell kSimStateCells[] = {
    {.name = "F12", .activeFlag = false, .output = 0, .width = 1},
    {.name = "M23", .activeFlag = false, .output = 1, .width = 1},
    {.name = "epsilt", .activeFlag = false, .output = 2, .width = 2},
    {.name = "is_active_c3_Quarvelin", .activeFlag = true, .output = 0, .width = 1},
};

const MarshalSet kMarshal = {
    {&marshalOut<kChartTag, Shape::kScalar>, &marshalOut<kChartTag, Shape::kVector2>,
     &marshalOut<kChartTag, Shape::kVector4>, &marshalOut<kChartTag, Shape::kVector5>,
     &marshalOut<kChartTag, Shape::kMatrix5x5>, &marshalOut<kChartTag, Shape::kMatrix2x2>},
    {&marshalIn<kChartTag, Shape::kScalar>, &marshalIn<kChartTag, Shape::kVector2>, nullptr,
     &marshalIn<kChartTag, Shape::kVector5>, &marshalIn<kChartTag, Shape::kMatrix5x5>, nullptr},
};

constexpr int kSymbolCount = 38;
constexpr const char* kSymbolNames[kSymbolCount] = {
    "Kv",     "Kp",   "Ki",    "q",     "qt",     "e",      "et",   "qtt",
    "x12",    "x12t", "x12tt", "fi23",  "fi23t",  "fi23tt", "A_Npos", "A_Nneg",
    "B",      "Xpos", "Xneg",  "Npos",  "nargin", "nargout", "x",   "qd",
    "qdt",    "qdtt", "epsil", "g",     "l3",     "lS",     "m2",   "m3",
    "I3S3",   "mii",  "b",     "F12",   "M23",    "epsilt",
};

// y := K * v for a column-major 2-by-2 K, row by row as (0 + K(i,1) v(1)) + K(i,2) v(2); the
// zero gains stay in the products.
inline void gainTimes(const double K[4], const double v[2], double y[2]) {
  for (int r = 0; r < 2; ++r) y[r] = (0.0 + K[r] * v[0]) + K[r + 2] * v[1];
}

}  // namespace

extern const ChartDescriptor c3_Quarvelin_descriptor = {
    .name = "c3_Quarvelin",
    .chartFileNumber = 3,
    .chartObjectNumber = 1,
    .layout = {.size = sizeof(Instance),
               .block = offsetof(Instance, block),
               .ops = offsetof(Instance, ops),
               .debugChartNumber = offsetof(Instance, debugChartNumber),
               .debugInstanceNumber = offsetof(Instance, debugInstanceNumber),
               .currentEvent = offsetof(Instance, currentEvent),
               .activeFlag = offsetof(Instance, is_active_c3_Quarvelin)},
    .inputCount = 5,
    .inputs = kInputs,
    .outputCount = 3,
    .outputs = kOutputs,
    .parameterCount = 8,
    .parameters = kParameters,
    .dataCount = 16,
    .data = kData,
    .chartKey = "AuKP9AacyoLtEGdgLQ6ZNH",
    .checksumWords = {142874741u, 2120371782u, 2454471921u, 1264203607u},
    .scriptEndOffset = 1508,
    .ifOffsets = {1399, 1421, 1460, 1506},
    .marshal = &kMarshal,
    .checkSum = {2417197405.0, 822560610.0, 330940192.0, 488982940.0},
    .interfaceChecksum = "gfjKFT2jSYidbsOEhkZfkB",
    .firstResolvedRow = 0,
    .resolvedRowCount = 136,
    .simStateCellCount = 4,
    .simStateCells = kSimStateCells,
    .varInfoText =
        "100 S1x4'type','srcId','name','auxInfo'{{M[1],M[19],T\"F12\",},{M[1],M[20],T\"M23\",},"
        "{M[1],M[22],T\"epsilt\",},{M[8],M[0],T\"is_active_c3_Quarvelin\",}}",
    .runChartBody = &c3_Quarvelin_runChartBody,
};

// One step of the MATLAB function of c3: from the measured state and the demanded trajectory
// the drive force F12, the drive moment M23 and the position error epsilt.
void c3_Quarvelin_runChartBody(void* instance, double* const* inputs, double* const* outputs) {
  Instance* chart = static_cast<Instance*>(instance);
  const DebugIds ids{debugMachineNumber, chart->debugChartNumber, chart->debugInstanceNumber};
  const std::uint32_t m = ids.machine, c = ids.chart, i = ids.instance;
  auto line = [&](int n) { host::debug_script_line(m, c, i, 0, chart->currentEvent, n, chartTime, 0); };

  // the locals, each with a value before the debugger can see it; the matrices and vectors of
  // the solves need one only while it observes, since otherwise each is written in full before
  // it is read
  double Kv[4] = {}, Kp[4] = {}, Ki[4] = {};
  double q[2] = {}, qt[2] = {}, e[2] = {}, et[2] = {}, qtt[2] = {};
  double x12 = 0.0, x12t = 0.0, x12tt = 0.0, fi23 = 0.0, fi23t = 0.0, fi23tt = 0.0;
  double A_Npos[25], A_Nneg[25];
  double B[5], Xpos[5], Xneg[5];
  double Npos = 0.0;
  double nargin = 13.0, nargout = 3.0;
  double x[4], qd[2], qdt[2], qdtt[2], epsil[2];
  double g, l3, lS, m2, m3, I3S3, mii, b;
  double F12 = 0.0, M23 = 0.0, epsilt[2] = {};
  std::int32_t indexMap[kSymbolCount];
  if (host::debug_tracing) {
    for (double* local : {A_Npos, A_Nneg}) std::fill_n(local, 25, 0.0);
    for (double* local : {B, Xpos, Xneg}) std::fill_n(local, 5, 0.0);
  }

  // entry into the script function
  host::debug_chart_call(m, c, i, 1, 1, 3, 1, chart->currentEvent, 0, 0, chartTime, 1);
  g = chart->g;
  l3 = chart->l3;
  lS = chart->lS;
  m2 = chart->m2;
  m3 = chart->m3;
  I3S3 = chart->I3S3;
  mii = chart->mii;
  b = chart->b;
  for (int k = 0; k < 4; ++k) x[k] = inputs[0][k];
  for (int k = 0; k < 2; ++k) {
    qd[k] = inputs[1][k];
    qdt[k] = inputs[2][k];
    qdtt[k] = inputs[3][k];
    epsil[k] = inputs[4][k];
  }

  // the symbol scope; popped on every way out of the body
  host::debug_symbol_scope_push(0, kSymbolCount, kSymbolCount, kSymbolNames, indexMap);
  try {
    auto writable = [&](void* address, int index, Shape shape) {
      host::debug_symbol_add(address, index, kMarshal.outOf(shape), kMarshal.inOf(shape));
    };
    auto readOnly = [&](void* address, int index, Shape shape) {
      host::debug_symbol_add_read_only(address, index, kMarshal.outOf(shape));
    };
    readOnly(Kv, 0, Shape::kMatrix2x2);
    readOnly(Kp, 1, Shape::kMatrix2x2);
    readOnly(Ki, 2, Shape::kMatrix2x2);
    writable(q, 3, Shape::kVector2);
    writable(qt, 4, Shape::kVector2);
    writable(e, 5, Shape::kVector2);
    writable(et, 6, Shape::kVector2);
    writable(qtt, 7, Shape::kVector2);
    writable(&x12, 8, Shape::kScalar);
    writable(&x12t, 9, Shape::kScalar);
    writable(&x12tt, 10, Shape::kScalar);
    writable(&fi23, 11, Shape::kScalar);
    writable(&fi23t, 12, Shape::kScalar);
    writable(&fi23tt, 13, Shape::kScalar);
    writable(A_Npos, 14, Shape::kMatrix5x5);
    writable(A_Nneg, 15, Shape::kMatrix5x5);
    writable(B, 16, Shape::kVector5);
    writable(Xpos, 17, Shape::kVector5);
    writable(Xneg, 18, Shape::kVector5);
    writable(&Npos, 19, Shape::kScalar);
    writable(&nargin, 20, Shape::kScalar);
    writable(&nargout, 21, Shape::kScalar);
    readOnly(x, 22, Shape::kVector4);
    readOnly(qd, 23, Shape::kVector2);
    readOnly(qdt, 24, Shape::kVector2);
    readOnly(qdtt, 25, Shape::kVector2);
    readOnly(epsil, 26, Shape::kVector2);
    writable(&g, 27, Shape::kScalar);
    writable(&l3, 28, Shape::kScalar);
    writable(&lS, 29, Shape::kScalar);
    writable(&m2, 30, Shape::kScalar);
    writable(&m3, 31, Shape::kScalar);
    writable(&I3S3, 32, Shape::kScalar);
    writable(&mii, 33, Shape::kScalar);
    writable(&b, 34, Shape::kScalar);
    writable(&F12, 35, Shape::kScalar);
    writable(&M23, 36, Shape::kScalar);
    writable(epsilt, 37, Shape::kVector2);

    // function entry for coverage
    host::debug_cover_script_decision(m, c, i, 0, 0, 1, 0, 0);

    // the gains, column-major
    constexpr double kGain[4] = {100.0, 0.0, 0.0, 100.0};
    line(4);
    for (int k = 0; k < 4; ++k) Kv[k] = kGain[k];
    line(5);
    for (int k = 0; k < 4; ++k) Kp[k] = kGain[k];
    line(6);
    for (int k = 0; k < 4; ++k) Ki[k] = kGain[k];

    line(9);
    q[0] = x[0];
    q[1] = x[1];
    line(10);
    qt[0] = x[2];
    qt[1] = x[3];

    line(12);
    for (int k = 0; k < 2; ++k) e[k] = qd[k] - q[k];
    line(13);
    for (int k = 0; k < 2; ++k) et[k] = qdt[k] - qt[k];

    // the demanded acceleration
    line(15);
    double velocityTerm[2], positionTerm[2], integralTerm[2];
    gainTimes(Kv, et, velocityTerm);
    gainTimes(Kp, e, positionTerm);
    gainTimes(Ki, epsil, integralTerm);
    for (int k = 0; k < 2; ++k)
      qtt[k] = ((qdtt[k] + velocityTerm[k]) + positionTerm[k]) + integralTerm[k];

    line(17);
    epsilt[0] = e[0];
    epsilt[1] = e[1];

    line(19);
    x12 = q[0];
    line(20);
    x12t = qt[0];
    line(21);
    x12tt = qtt[0];
    line(22);
    fi23 = q[1];
    line(23);
    fi23t = qt[1];
    line(24);
    fi23tt = qtt[1];

    line(28);
    F12 = 0.0;
    line(29);
    M23 = 0.0;

    // the system for a non-negative normal force, column-major; unknowns F12, M23, X, Y, N
    // the angle's cosine and sine, each called once for both lines that use them and kept
    // with the angle they are of: the same call on the same argument answers the same bits
    line(36);
    const double mu = mii * host::muDoubleScalarSign(qt[0]);
    const double angle = q[1];
    double cosFi23 = host::muDoubleScalarCos(angle);
    double sinFi23 = host::muDoubleScalarSin(angle);
    const double C = (-lS) * cosFi23;
    const double S = (-lS) * sinFi23;
    // the constant entries copied from a table, then the three that vary (C, S, mu), so that
    // no zero-filled local is built and read back
    constexpr double kConstantEntries[25] = {
        -1.0, 0.0,  0.0, 0.0, 0.0,   // column 1
        0.0,  0.0,  0.0, 0.0, -1.0,  // column 2
        -1.0, 0.0,  1.0, 0.0, 0.0,   // column 3: C at (5, 3)
        0.0,  -1.0, 0.0, 1.0, 0.0,   // column 4: S at (5, 4)
        0.0,  -1.0, 0.0, 0.0, 0.0,   // column 5: mu at (1, 5)
    };
    for (int k = 0; k < 25; ++k) A_Npos[k] = kConstantEntries[k];
    A_Npos[14] = C;
    A_Npos[19] = S;
    A_Npos[20] = mu;

    // the same with the friction term's sign reversed
    line(42);
    for (int k = 0; k < 25; ++k) A_Nneg[k] = A_Npos[k];
    line(43);
    A_Nneg[20] = -A_Npos[20];

    // fi23 is q(2) (line 22), so line 36's cosine and sine hold here while the two have the
    // same bits; a debugger that observes the lines between may have set either (a
    // breakpoint's marshal-in), and then they are called anew on fi23
    line(45);
    if (std::bit_cast<std::uint64_t>(fi23) != std::bit_cast<std::uint64_t>(angle)) {
      cosFi23 = host::muDoubleScalarCos(fi23);
      sinFi23 = host::muDoubleScalarSin(fi23);
    }
    const double fi23tSquared = host::muDoubleScalarPower(fi23t, 2.0);
    B[0] = ((-b) * x12t) - (m2 * x12tt);
    B[1] = (-m2) * g;
    B[2] = ((((m3 * lS) * sinFi23) * fi23tSquared) - (m3 * x12tt)) - (((m3 * lS) * cosFi23) * fi23tt);
    B[3] = (((((-m3) * lS) * cosFi23) * fi23tSquared) - (m3 * g)) - (((m3 * lS) * sinFi23) * fi23tt);
    B[4] = (-I3S3) * fi23tt;

    // both solves; while nothing observes the order of their calls, in lockstep
    if (host::debug_tracing) {
      line(50);
      mldivide(ids, A_Npos, B, Xpos);
      line(51);
      mldivide(ids, A_Nneg, B, Xneg);
    } else {
      mldivideLockstep(A_Npos, A_Nneg, B, Xpos, Xneg);
    }
    line(52);
    Npos = Xpos[4];

    // the friction case by the sign of the normal force (NaN: the second)
    line(55);
    const int nonNegative = host::muDoubleScalarAbs(Npos) == Npos ? 1 : 0;
    if (host::debug_cover_script_decision(m, c, i, 1, 0, 1, 0, nonNegative) != 0) {
      line(56);
      F12 = Xpos[0];
      line(57);
      M23 = Xpos[1];
    } else {
      line(59);
      F12 = Xneg[0];
      line(60);
      M23 = Xneg[1];
    }
    line(-60);
  } catch (...) {
    host::debug_symbol_scope_pop();
    throw;
  }
  host::debug_symbol_scope_pop();

  outputs[0][0] = F12;
  outputs[1][0] = M23;
  outputs[2][0] = epsilt[0];
  outputs[2][1] = epsilt[1];
  // exit from the script function
  host::debug_chart_call(m, c, i, 1, 1, 999, 1, chart->currentEvent, 0, 0, chartTime, 1);
}

using c3Entries = ChartEntries<c3_Quarvelin_descriptor>;

void c3_Quarvelin_method_dispatcher(host::SimBlock* block, std::int32_t method, void* /*data*/) {
  c3Entries::dispatch(block, method);
}
void c3_Quarvelin_chartCheckSum(host::mxArray* matrix) {
  chartCheckSum(c3_Quarvelin_descriptor, matrix);
}
host::mxArray* c3_Quarvelin_autoinheritanceInfo() {
  return chartAutoinheritanceInfo(c3_Quarvelin_descriptor);
}
host::mxArray* c3_Quarvelin_resolvedFunctionsInfo() {
  return chartResolvedFunctionsInfo(c3_Quarvelin_descriptor);
}

}  // namespace quarvelin
