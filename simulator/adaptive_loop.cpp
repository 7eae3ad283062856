// The closed loop under an adaptive solver (SUNDIALS through adaptive/, where it is built).
#include "simulator/adaptive_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "simhost/reference_block.h"
#include "simulator/json.h"

#ifdef QUARVELIN_HAVE_ADAPTIVE
#include "adaptive/integrator.h"
#endif

namespace simulator {

// Runs the closed loop under a variable-step solver and turns the solver's callbacks into output
// calls of the blocks. run copies the options into the integrator's settings, gives it the stop
// times, makes the major step at the start, and then lets the integrator drive. Its rhs callback
// makes minor-step calls, the accepted callback makes one major-step call per step, and the output
// callback makes grid rows. These callbacks share the time of the last major step and one error
// text, and any of them ends the run by returning false. Without the solver library, run only
// reports that it is missing.
const std::vector<AdaptiveSolverInfo>& adaptiveSolvers() {
  static const std::vector<AdaptiveSolverInfo> list = {
      {"dopri5", "Dormand-Prince 5(4), explicit, variable step (SUNDIALS ARKODE)"},
      {"bs23", "Bogacki-Shampine 3(2), explicit, for loose tolerances (SUNDIALS ARKODE)"},
      {"bdf", "variable-order BDF, implicit, for stiff parameters such as a very high b "
              "(SUNDIALS CVODE, dense Newton solver, difference-quotient Jacobian)"},
  };
  return list;
}

bool isAdaptiveSolver(const std::string& name) {
  for (const AdaptiveSolverInfo& s : adaptiveSolvers())
    if (name == s.name) return true;
  return false;
}

std::string adaptiveSolversMissing() {
#ifdef QUARVELIN_HAVE_ADAPTIVE
  return "";
#else
  return "this build does not have the adaptive solvers (dopri5, bs23, bdf): it was made "
         "without SUNDIALS";
#endif
}

// The loop and the demand are kept by reference and must outlive this object; the options are
// copied.
AdaptiveLoop::AdaptiveLoop(ClosedLoop& loop, const Trajectory& demand,
                           const AdaptiveOptions& options, bool branchesOfEveryCall)
    : loop_(loop), demand_(demand), options_(options), everyCall_(branchesOfEveryCall) {}

void AdaptiveLoop::addStopTimes(const std::vector<double>& times) {
  stopTimes_.insert(stopTimes_.end(), times.begin(), times.end());
}

#ifndef QUARVELIN_HAVE_ADAPTIVE

// Reports the failure through the result, with the start time and states unchanged, so callers
// need no separate path for such a build.
AdaptiveLoop::Result AdaptiveLoop::run(double t0, const StateVector& y0, double) {
  Result result;
  result.endTime = t0;
  result.y = y0;
  result.solverFailed = true;
  result.stopReason = adaptiveSolversMissing();
  return result;
}

#else

namespace {

// Tells the branch of one call from the counters around it. With nonNegative staying at 4 and
// negative going from 2 to 3 the answer is -1; if neither moved, no decision was seen and it is 0.
int branchOf(const BranchCounts& before, const BranchCounts& after) {
  if (after.nonNegative > before.nonNegative) return 1;
  if (after.negative > before.negative) return -1;
  return 0;
}

bool allFinite(const StateVector& y) {
  return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

AdaptiveLoop::Result AdaptiveLoop::run(double t0, const StateVector& y0, double tEnd) {
  Result result;
  // Set first, so that every early return below reports the start as the place reached.
  result.endTime = t0;
  result.y = y0;

  adaptive::Settings settings;
  const adaptive::MethodInfo* method = adaptive::methodNamed(options_.solver);
  if (!method) {
    result.solverFailed = true;
    result.stopReason = "unknown adaptive solver '" + options_.solver + "'";
    return result;
  }
  settings.method = method->method;
  settings.rtol = options_.rtol;
  settings.atol = options_.atol;
  settings.maxStep = options_.maxStep;
  settings.initialStep = options_.initialStep;
  // Optional because the constructor throws on invalid settings: it has to run inside the try
  // block, yet the object must live on after it.
  std::optional<adaptive::Integrator> integrator;
  try {
    integrator.emplace(kStateCount, settings);
  } catch (const std::invalid_argument& e) {
    result.solverFailed = true;
    result.stopReason = std::string("the solver cannot start: ") + e.what();
    return result;
  }
  std::vector<double> stops = demand_.breakpoints();
  stops.insert(stops.end(), stopTimes_.begin(), stopTimes_.end());
  integrator->setStopTimes(std::move(stops));
  integrator->setPeriodicStopTimes(stopPeriod_);
  // The grid is anchored at time 0 and not at t0, so rows fall on the same multiples wherever the
  // run starts.
  if (options_.outputStep > 0) integrator->setOutputGrid(0, options_.outputStep);

  const bool grid = options_.outputStep > 0;
  double stepStart = t0;  // the last major step's time: the minor steps' step start
  // An alias of the result's field: a block error written by any lambda below is already in the
  // result when run returns.
  std::string& error = result.blockError;
  StateVector y = y0;
  LoopSample sample;

  // the output call of both blocks at (t, ys) that makes a row: the debugger's decision
  // reports are on for it, so that the row has the friction branch
  auto rowCall = [&](double t, const StateVector& ys, bool major) {
    const BranchCounts plantBefore = loop_.plantBranches();
    const BranchCounts controllerBefore = loop_.controllerBranches();
    sample.t = t;
    sample.y = ys;
    sample.demand = demand_.at(t);
    if (!everyCall_) refhost::setDebugCoverage(true);
    // A major call starts its own step, so both times are t. A minor call passes the time of the
    // last major step instead.
    error = loop_.evaluate(t, major ? t : stepStart, major, sample.demand, ys, sample.signals);
    // Switched off before the error is looked at, so a failing block cannot leave the reports on.
    if (!everyCall_) refhost::setDebugCoverage(false);
    if (!error.empty()) return false;
    sample.plantBranch = branchOf(plantBefore, loop_.plantBranches());
    sample.controllerBranch = branchOf(controllerBefore, loop_.controllerBranches());
    if (!major && !everyCall_) {
      // grid rows' decisions are kept apart from the major steps' counts
      const BranchCounts plantAfter = loop_.plantBranches();
      const BranchCounts controllerAfter = loop_.controllerBranches();
      // Only the increase during this call is added. If the counter went from 10 to 11, the grid
      // total grows by 1.
      gridPlant_.nonNegative += plantAfter.nonNegative - plantBefore.nonNegative;
      gridPlant_.negative += plantAfter.negative - plantBefore.negative;
      gridController_.nonNegative += controllerAfter.nonNegative - controllerBefore.nonNegative;
      gridController_.negative += controllerAfter.negative - controllerBefore.negative;
    }
    return true;
  };
  auto majorStep = [&](double t, const StateVector& ys) {
    if (!rowCall(t, ys, true)) return false;
    ++statistics_.majorCalls;
    // Moved only after the major call has succeeded; until then minor calls still belong to the
    // previous step.
    stepStart = t;
    result.endTime = t;
    result.y = ys;
    // With an output grid, major steps make no rows; those come from the output callback.
    return grid || !onRow || onRow(sample);
  };

  // the start: its major step and its row, after the changes that hold from it
  if (atStopTime) error = atStopTime(t0);
  if (!error.empty() || !majorStep(t0, y)) return result;
  result.reachedStart = true;
  // The start's row in grid mode, which majorStep has not passed on.
  if (grid && onRow && !onRow(sample)) return result;
  // Written as a negation so that a NaN end time also returns here, as does an end at or before
  // the start.
  if (!(tEnd > t0)) return result;

  adaptive::Callbacks callbacks;
  callbacks.rhs = [&](double t, const double* ys, double* dy) {
    StateVector state;
    std::copy_n(ys, kStateCount, state.begin());
    LoopSignals s;
    ++statistics_.derivativeEvaluations;
    error = loop_.evaluate(t, stepStart, false, demand_.at(t), state, s);
    if (!error.empty()) return false;
    // The first four derivatives are those of x and the last two those of epsil, matching the
    // order of the state vector.
    for (int i = 0; i < 4; ++i) dy[i] = s.xt[i];
    dy[4] = s.epsilt[0];
    dy[5] = s.epsilt[1];
    return true;
  };
  callbacks.output = [&](double t, const double* ys) {
    StateVector state;
    std::copy_n(ys, kStateCount, state.begin());
    if (!rowCall(t, state, false)) return false;
    ++statistics_.gridCalls;
    return !onRow || onRow(sample);
  };
  callbacks.accepted = [&](double t, const double* ys, adaptive::StepEnd end) {
    std::copy_n(ys, kStateCount, y.begin());
    // Checked before any block call, so the blocks' major step never receives NaN or infinite
    // states. The message names the last major step's time, when the states were still finite.
    if (!allFinite(y)) {
      result.notFinite = true;
      result.stopReason =
          "the states are no longer finite after t = " + json::formatNumber(stepStart) + " s";
      result.endTime = t;
      result.y = y;
      return false;
    }
    // Changes are applied before the major call at the same time, so that call and its row already
    // see the new parameters. Steps that end for other reasons, such as a located root, skip this.
    if (atStopTime && (end == adaptive::StepEnd::stopTime || end == adaptive::StepEnd::end)) {
      error = atStopTime(t);
      if (!error.empty()) return false;
    }
    if (!majorStep(t, y)) return false;
    return !onStep || onStep(t);
  };
  if (options_.locateFrictionSwitch) {
    // the friction's sign follows the slide's velocity x12t
    callbacks.rootCount = 1;
    // A root is a zero of the third state, so the solver ends a step where that velocity changes
    // sign.
    callbacks.roots = [](double, const double* ys, double* g) { g[0] = ys[2]; };
  }

  adaptive::Outcome outcome = integrator->run(t0, y0.data(), tEnd, callbacks);
  // A stop asked for by a callback is no solver failure: its reason is already in the result, or
  // the row or step handler wanted to end.
  if (!outcome.completed && !outcome.stoppedByCallback && error.empty()) {
    result.solverFailed = true;
    result.stopReason = "the solver " + options_.solver + " failed after t = " +
                        json::formatNumber(result.endTime) + " s: " + outcome.error;
  }

  const adaptive::Statistics& st = integrator->statistics();
  // Copied after failed and stopped runs too. The call counters are absent here because the
  // callbacks count them as they go.
  statistics_.steps = st.steps;
  statistics_.rejected = st.rejected;
  statistics_.convergenceFailures = st.convergenceFailures;
  statistics_.jacobians = st.jacobianEvaluations;
  statistics_.frictionSwitches = st.roots;
  statistics_.restarts = st.restarts;
  statistics_.chatter = st.rootSuspensions;
  statistics_.smallestStep = st.smallestStep;
  statistics_.largestStep = st.largestStep;
  return result;
}

#endif

}  // namespace simulator
