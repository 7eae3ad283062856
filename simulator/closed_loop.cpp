// The closed loop's host: two chart blocks wired signal to signal, called through mexFunction.
#include "simulator/closed_loop.h"

#include <bit>
#include <cmath>
#include <utility>

#include "simulator/mx_json.h"

namespace simulator {

int Parameters::indexOf(const std::string& name) {
  for (int i = 0; i < kParameterCount; ++i)
    if (name == kParameterNames[i]) return i;
  return -1;
}

double Parameters::operator[](const std::string& name) const { return values[indexOf(name)]; }

Parameters defaultParameters() {
  const double m3 = 0.5, l3 = 0.5;
  // The values are positional and must follow the order of kParameterNames.
  return Parameters{{9.81, l3, 0.25, 2, m3, m3 * l3 * l3 / 12, 0.1, 0.5}};
}

// Makes seven arrays for the plant and eight for the controller. They belong to the caller until
// handed to something that consumes them, such as setAllParameters.
std::vector<host::mxArray*> dialogParameterArrays(const ChartDescription& chart,
                                                  const Parameters& parameters) {
  std::vector<host::mxArray*> values;
  for (const char* name : chart.parameters)
    values.push_back(host::mxCreateDoubleScalar(parameters[name]));
  return values;
}

const char* roleName(BlockRole role) {
  return role == BlockRole::controller ? "controller" : "plant";
}

ClosedLoop::ClosedLoop(const BlockParameters& parameters, ParameterValueMaker makeValue,
                       BetweenBlocks between)
    : controller_(controllerChart(), kControllerHandle),
      plant_(plantChart(), kPlantHandle),
      parameters_(parameters),
      between_(std::move(between)),
      makeValue_(std::move(makeValue)) {
  // The members are all set by now, which setParameters relies on: it calls makeValue_ for each
  // first value.
  setParameters(controller_, BlockRole::controller, parameters.controller, true);
  setParameters(plant_, BlockRole::plant, parameters.plant, true);
}

void ClosedLoop::setParameters(ChartBlock& block, BlockRole role, const Parameters& parameters,
                               bool initial) {
  // the block's dialog parameters, in its dialog order
  const ChartDescription& chart = block.chart();
  if (initial) {
    std::vector<host::mxArray*> values;
    for (const char* name : chart.parameters)
      values.push_back(makeValue_ ? makeValue_(role, name, parameters[name])
                                  : host::mxCreateDoubleScalar(parameters[name]));
    block.setAllParameters(std::move(values));
    return;
  }
  // The comparison is with the set still in force, so parameters_ may be replaced only after this
  // has run for both blocks.
  const Parameters& before = parameters_.of(role);
  for (std::size_t i = 0; i < chart.parameters.size(); ++i) {
    double value = parameters[chart.parameters[i]];
    // Comparing bits instead of values makes 0.0 and -0.0 count as a change, while a NaN with the
    // same bits does not.
    if (std::bit_cast<std::uint64_t>(value) !=
        std::bit_cast<std::uint64_t>(before[chart.parameters[i]]))
      block.setParameter(static_cast<int>(i), host::mxCreateDoubleScalar(value));
  }
}

std::string ClosedLoop::call(ChartBlock& block, int flag) {
  std::string error = block.call(flag);
  if (error.empty()) return error;
  return std::string(block.chart().blockPath) + ": " + error;
}

// The controller goes first, and the plant is not called if the controller reports an error.
std::string ClosedLoop::callBoth(int flag) {
  std::string error = call(controller_, flag);
  if (error.empty()) error = call(plant_, flag);
  return error;
}

std::string ClosedLoop::start() {
  started_ = true;
  for (ChartBlock* block : {&controller_, &plant_}) block->block().setTime(0, 0, true);
  std::string error;
  // Each flag goes to both blocks before the next one is sent, so both have their work widths set
  // before either starts. The first error skips the calls that remain.
  for (int flag : {kFlagSetWorkWidths, kFlagStart, kFlagInitializeConditions})
    if (error.empty()) error = callBoth(flag);
  // the debugger's chart numbers, for its coverage of each chart
  for (const refhost::DebugInstance& d : refhost::debugInstances()) {
    // The debugger lists its instances by block, so each chart number is found by matching the
    // block's own sim pointer.
    if (d.block == controller_.block().sim()) controllerChart_ = d.chart;
    if (d.block == plant_.block().sim()) plantChart_ = d.chart;
  }
  chartsKnown_ = true;
  return error;
}

std::string ClosedLoop::restore(host::mxArray* controllerState, host::mxArray* plantState) {
  // Both slots are filled before the first call, because flag 145 takes the state from the block's
  // slot.
  controller_.block().setSimStateSlot(controllerState);
  plant_.block().setSimStateSlot(plantState);
  return callBoth(kFlagSetSimState);
}

std::string ClosedLoop::enable() { return callBoth(kFlagEnable); }
std::string ClosedLoop::disable() { return callBoth(kFlagDisable); }
std::string ClosedLoop::terminate() { return callBoth(kFlagTerminate); }

// Changing the plant's m2 from 2 to 2.5 marks only its dialog index 4 and sends flag 118 to the
// plant alone. A new l3 in the plant's set causes no call, since the plant's dialog has no l3.
std::string ClosedLoop::changeParameters(const BlockParameters& parameters) {
  std::string error;
  for (BlockRole role : {BlockRole::controller, BlockRole::plant}) {
    ChartBlock* block = role == BlockRole::controller ? &controller_ : &plant_;
    const Parameters& now = parameters.of(role);
    setParameters(*block, role, now, false);
    bool changed = false;
    for (const char* name : block->chart().parameters)
      changed = changed || std::bit_cast<std::uint64_t>(now[name]) !=
                               std::bit_cast<std::uint64_t>(parameters_.of(role)[name]);
    if (changed && error.empty()) error = call(*block, kFlagProcessParameters);
    // The marks are needed only during the update call; left set, they would show these parameters
    // as changed in later calls too.
    block->clearParameterMarks();
  }
  parameters_ = parameters;
  return error;
}

namespace {

// Decision counting on for one evaluation, as it was before afterwards (also on an early
// return).
class CountingDecisions {
 public:
  // The earlier setting is read before counting is turned on, so the destructor can put it back.
  // With on false, neither end touches the debugger.
  explicit CountingDecisions(bool on) : on_(on), before_(refhost::decisionCounting()) {
    if (on_) refhost::setDecisionCounting(true);
  }
  ~CountingDecisions() {
    if (on_) refhost::setDecisionCounting(before_);
  }
  CountingDecisions(const CountingDecisions&) = delete;
  CountingDecisions& operator=(const CountingDecisions&) = delete;

 private:
  bool on_, before_;
};

// The friction decision of the chart's step since counting was turned on: +1 N >= 0, -1 N < 0,
// 0 when it reported none (a step not run). The decision is the chart's decision 1; decision
// 0 is the function entry.
int branchOfLatestStep(std::uint32_t chart) {
  // The tally's last outcome is 1 or 0 for a decision taken; any other value means none was
  // reported and maps to 0.
  const int last = refhost::decisionTally(chart).last;
  return last == 1 ? 1 : last == 0 ? -1 : 0;
}

// Sets a block's input signal to `count` values: in place when it has that width already (no
// call of the vector's general assignment on every output call).
void setSignal(std::vector<double>& signal, const double* values, std::size_t count) {
  if (signal.size() != count) {
    signal.assign(values, values + count);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) signal[k] = values[k];
}

// A branch of 0, not read, adds to neither count.
void addBranch(BranchCounts& counts, int branch) {
  if (branch > 0) ++counts.nonNegative;
  if (branch < 0) ++counts.negative;
}

}  // namespace

// The controller must run first, because the plant's F12 and M23 are the controller's outputs at
// the same time. An error in either block ends the call early, leaving the later signals in out as
// they were.
std::string ClosedLoop::evaluate(double time, double stepStart, bool majorStep,
                                 const Demand& demand, const StateVector& y, LoopSignals& out,
                                 bool readBranches) {
  const bool decide = (majorStep || readBranches) && chartsKnown_;
  CountingDecisions counting(decide);
  // Cleared first so that a call that reads no branch, or fails early, does not leave those of an
  // earlier call.
  out.controllerBranch = 0;
  out.plantBranch = 0;

  // the controller: measured state, demand and integrated error in; drive and error rate out
  controller_.block().setTime(time, stepStart, majorStep);
  if (between_.noise.on()) {
    // Noise advances only on major steps; minor steps reuse the held samples, so the solver sees
    // the same noise throughout the evaluations between them.
    if (majorStep) between_.noise.advanceTo(time);
    const std::array<double, 4>& noise = between_.noise.held();
    for (int i = 0; i < 4; ++i) measured_[i] = y[i] + noise[i];
    setSignal(controller_.input(0), measured_.data(), 4);
  } else {
    setSignal(controller_.input(0), y.data(), 4);
  }
  setSignal(controller_.input(1), demand.qd.data(), 2);
  setSignal(controller_.input(2), demand.qdt.data(), 2);
  setSignal(controller_.input(3), demand.qdtt.data(), 2);
  // The integrated error follows the four plant states in y, at elements 4 and 5.
  setSignal(controller_.input(4), y.data() + 4, 2);
  if (std::string error = call(controller_, kFlagOutputs); !error.empty()) return error;
  if (decide) {
    out.controllerBranch = branchOfLatestStep(controllerChart_);
    // A minor step asked for with readBranches gives its branch in out but stays out of the
    // running counts.
    if (majorStep) addBranch(controllerBranches_, out.controllerBranch);
  }
  out.F12 = controller_.output(0)[0];
  out.M23 = controller_.output(1)[0];
  // the drives' limits: the plant gets the demand clipped to them
  out.F12AtLimit = between_.limitF12 && !(std::fabs(out.F12) < between_.f12Limit);
  out.M23AtLimit = between_.limitM23 && !(std::fabs(out.M23) < between_.m23Limit);
  // A NaN is passed on to the plant as it is; copysign would turn it into an ordinary force of the
  // limit's size.
  if (out.F12AtLimit && !std::isnan(out.F12))
    out.F12 = std::copysign(between_.f12Limit, out.F12);
  if (out.M23AtLimit && !std::isnan(out.M23))
    out.M23 = std::copysign(between_.m23Limit, out.M23);
  out.epsilt = {controller_.output(2)[0], controller_.output(2)[1]};

  // the plant: state, drive force and moment in; state derivative out
  plant_.block().setTime(time, stepStart, majorStep);
  // The plant gets the true state; the noise is only on what the controller measures.
  setSignal(plant_.input(0), y.data(), 4);
  setSignal(plant_.input(1), &out.F12, 1);
  setSignal(plant_.input(2), &out.M23, 1);
  if (std::string error = call(plant_, kFlagOutputs); !error.empty()) return error;
  const std::vector<double>& xt = plant_.output(0);
  out.xt = {xt[0], xt[1], xt[2], xt[3]};
  if (decide) {
    out.plantBranch = branchOfLatestStep(plantChart_);
    if (majorStep) addBranch(plantBranches_, out.plantBranch);
  }
  return "";
}

std::string ClosedLoop::saveStates(std::string& controllerState, std::string& plantState) {
  if (std::string error = callBoth(kFlagGetSimState); !error.empty()) return error;
  host::mxArray* c = controller_.block().simStateSlot();
  host::mxArray* p = plant_.block().simStateSlot();
  // Both slots are checked before either is converted, so neither output string is changed when
  // one state is missing.
  if (!c || !p) return "the SimState of a block is missing after its save";
  controllerState = arrayToJson(c);
  plantState = arrayToJson(p);
  return "";
}

// Before start() the chart number is not known yet, so the coverage is empty instead of that of
// chart 0.
refhost::Coverage ClosedLoop::controllerCoverage() const {
  return chartsKnown_ ? refhost::coverageOfChart(controllerChart_) : refhost::Coverage{};
}
refhost::Coverage ClosedLoop::plantCoverage() const {
  return chartsKnown_ ? refhost::coverageOfChart(plantChart_) : refhost::Coverage{};
}

int ClosedLoop::reclaimedArrays() const {
  return controller_.reclaimedArrays() + plant_.reclaimedArrays();
}
int ClosedLoop::reclaimedAllocations() const {
  return controller_.reclaimedAllocations() + plant_.reclaimedAllocations();
}

}  // namespace simulator
