// The integrator's run: steps onto every stop time and root, restarts there, and reports the
// accepted steps and the output grid's dense output.
#include "adaptive/integrator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "adaptive/stepper.h"

namespace adaptive {

// Checks the settings, picks a stepper for the method, and runs it over a time span. Each pass of
// run's loop aims at the nearest stop time or the end, takes one step, reports the grid times it
// covered, then the step itself, and restarts the solver if the step ended on a stop time or root.
// The stepper and the statistics live as long as the Integrator and carry over from run to run,
// while the positions in the stop times and the grid are found anew from each run's start.
const std::vector<MethodInfo>& methods() {
  static const std::vector<MethodInfo> list = {
      {Method::dopri5, "dopri5", "Dormand-Prince 5(4), explicit, seven stages (ARKODE)"},
      {Method::bs23, "bs23", "Bogacki-Shampine 3(2), explicit, four stages, for loose tolerances (ARKODE)"},
      {Method::bdf, "bdf", "variable-order BDF with a dense Newton solver, for stiff parameters (CVODE)"},
  };
  return list;
}

// The result points into the static list, so it stays valid for the rest of the program.
const MethodInfo* methodNamed(const std::string& name) {
  for (const MethodInfo& m : methods())
    if (name == m.name) return &m;
  return nullptr;
}

Integrator::Integrator(int stateCount, const Settings& settings)
    : stateCount_(stateCount), settings_(settings) {
  if (stateCount < 1) throw std::invalid_argument("the integrator needs at least one state");
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(settings.rtol > 0) || !std::isfinite(settings.rtol))
    throw std::invalid_argument("the relative tolerance must be a positive number");
  if (settings.atol.size() != 1 && settings.atol.size() != static_cast<size_t>(stateCount))
    throw std::invalid_argument("the absolute tolerance needs one value or one per state");
  // Zero is allowed here, unlike for the relative tolerance.
  for (double a : settings.atol)
    if (!(a >= 0) || !std::isfinite(a))
      throw std::invalid_argument("each absolute tolerance must be a number >= 0");
  if (!(settings.maxStep >= 0) || !(settings.initialStep >= 0))
    throw std::invalid_argument("the largest and the initial step must be numbers >= 0");
  if (settings.chatterRoots < 1 || !(settings.chatterSpacing >= 0))
    throw std::invalid_argument("the chatter limit needs at least one root and a spacing >= 0");
  stepper_ = settings.method == Method::bdf ? makeBdfStepper(stateCount, settings)
                                            : makeExplicitStepper(stateCount, settings);
}

// Defined here because the header only declares Stepper, and unique_ptr needs the complete type to
// delete it.
Integrator::~Integrator() = default;

// run searches this list by bisection and moves on one entry per stop, so it must be sorted and
// free of duplicates: {2, 1, 2} becomes {1, 2}. A second 2 would be aimed at again from time 2
// itself.
void Integrator::setStopTimes(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  stopTimes_ = std::move(times);
}

// Negative and NaN periods become 0, which run reads as off.
void Integrator::setPeriodicStopTimes(double period) { stopPeriod_ = period > 0 ? period : 0; }

void Integrator::setOutputGrid(double origin, double step) {
  gridOrigin_ = origin;
  gridStep_ = step > 0 ? step : 0;
}

// Works on its own copy of y0. An exception from a callback leaves before statistics_ is updated
// at the bottom.
Outcome Integrator::run(double t0, const double* y0, double tEnd, const Callbacks& callbacks) {
  Outcome outcome;
  outcome.time = t0;
  // every state lives in these two arrays: no allocation per step
  std::vector<double> y(y0, y0 + stateCount_), dense(static_cast<size_t>(stateCount_));
  // An empty or backward span counts as completed, without a callback or a solver call.
  if (!(tEnd > t0)) {
    outcome.completed = true;
    return outcome;
  }
  // The first stop strictly after t0; a stop at t0 itself is skipped.
  auto stop = std::upper_bound(stopTimes_.begin(), stopTimes_.end(), t0);
  long long periodIndex = 0;
  if (stopPeriod_ > 0) {
    // Finds the first multiple strictly after t0. With t0 = 0.25 and a period of 0.1 the floor
    // gives 2, and the loop moves on to 3, so the first stop is 0.3. The loop also makes up for
    // rounding in the division.
    periodIndex = static_cast<long long>(std::floor(t0 / stopPeriod_));
    while (static_cast<double>(periodIndex) * stopPeriod_ <= t0) ++periodIndex;
  }
  long long gridIndex = 0;
  if (gridStep_ > 0) {
    // The same search for the grid, where the index may be negative: with origin 1, step 0.5 and
    // t0 = 0 it starts at -1, so 0.5 is reported although it lies before the origin.
    gridIndex = static_cast<long long>(std::floor((t0 - gridOrigin_) / gridStep_));
    while (gridOrigin_ + static_cast<double>(gridIndex) * gridStep_ <= t0) ++gridIndex;
  }
  // a grid time within this of a step's end is reported with that step (rounding of k * step)
  const double gridSlack = 1e-9 * gridStep_;

  const Statistics before = statistics_;
  Statistics run;
  double t = t0;
  if (!callbacks.rhs || (callbacks.rootCount > 0 && !callbacks.roots))
    throw std::invalid_argument("the integrator needs a right-hand side and its root functions");
  // The stepper outlives a run, and an earlier one may have ended with its root functions
  // suspended, so they are switched on again.
  bool ok = stepper_->start(t0, y.data(), callbacks) && stepper_->setRootsActive(true);
  // roots close on each other's heels, and whether the root functions are off for it
  int closeRoots = 0;
  // Makes the first root infinitely far from its predecessor, so it starts the count at 1.
  double lastRoot = -INFINITY;
  bool rootsOff = false;
  while (ok) {
    // The nearest of the list's stop, the periodic stop and the end. With a stop at 1.5, a period
    // of 1 and a run from 0 to 3 the targets are 1, 1.5, 2 and 3. A stop equal to tEnd is not
    // chosen, so that time counts as the end.
    double target = stop != stopTimes_.end() && *stop < tEnd ? *stop : tEnd;
    const double periodic = static_cast<double>(periodIndex) * stopPeriod_;
    if (stopPeriod_ > 0 && periodic < target) target = periodic;
    if (!stepper_->setStopTime(target)) {
      ok = false;
      break;
    }
    double reached = t;
    Stepper::Result result = stepper_->step(target, reached, y.data());
    if (result == Stepper::Result::failed) {
      ok = false;
      break;
    }
    const double h = std::fabs(stepper_->lastStep());
    run.smallestStep = std::min(run.smallestStep, h);
    run.largestStep = std::max(run.largestStep, h);

    StepEnd end = StepEnd::step;
    if (result == Stepper::Result::rootFound) {
      end = StepEnd::root;
      ++run.roots;
      // With a spacing of 1e-6, roots at 1.0, 1.0000005 and 1.000002 give counts of 1, 2 and 1: a
      // wider gap starts a new series.
      closeRoots = reached - lastRoot <= settings_.chatterSpacing ? closeRoots + 1 : 1;
      lastRoot = reached;
    } else if (result == Stepper::Result::stopTimeReached) {
      reached = target;  // exactly on it
      end = target == tEnd ? StepEnd::end : StepEnd::stopTime;
    }

    // Has to come before any restart below, since the dense output covers only the step just
    // taken. A step to 0.5 on a grid of 0.2 reports 0.2 and 0.4 and leaves 0.6 for later.
    while (gridStep_ > 0) {
      // Computed from the index rather than by repeated addition, so rounding errors don't build
      // up over a long run.
      double g = gridOrigin_ + static_cast<double>(gridIndex) * gridStep_;
      if (g > reached + gridSlack || g > tEnd + gridSlack) break;
      // A grid time within the slack may lie just past the step's end; the state is then taken at
      // the end, while the callback still gets g.
      if (!stepper_->interpolate(std::min(g, reached), dense.data())) {
        ok = false;
        break;
      }
      if (callbacks.output && !callbacks.output(g, dense.data())) {
        outcome.stoppedByCallback = true;
        // Ends the outer loop as well, before this step is accepted: outcome.time stays at the
        // previous step's end.
        ok = false;
        break;
      }
      ++gridIndex;
    }
    if (!ok) break;
    t = reached;
    outcome.time = t;
    if (callbacks.accepted && !callbacks.accepted(t, y.data(), end)) {
      outcome.stoppedByCallback = true;
      break;
    }
    if (end == StepEnd::end) {
      outcome.completed = true;
      break;
    }
    if (end == StepEnd::stopTime) {
      // Exact comparison works because reached was set to target, which came from these same
      // expressions. When a listed and a periodic stop coincide, both move on, so the time is
      // visited once.
      if (stop != stopTimes_.end() && *stop == t) ++stop;
      if (stopPeriod_ > 0 && static_cast<double>(periodIndex) * stopPeriod_ == t) ++periodIndex;
    }
    if (end != StepEnd::step) {
      ++run.restarts;
      // The solver's history assumes a smooth right-hand side, which may jump at a stop time or
      // root.
      ok = stepper_->start(t, y.data(), callbacks);
      if (ok && end == StepEnd::root && closeRoots >= settings_.chatterRoots) {
        // chatter: no more roots until the next stop time
        ok = stepper_->setRootsActive(false);
        rootsOff = true;
        closeRoots = 0;
        ++run.rootSuspensions;
      } else if (ok && end == StepEnd::stopTime && rootsOff) {
        ok = stepper_->setRootsActive(true);
        rootsOff = false;
      }
    }
  }
  // A stop asked for by accepted or output is not an error and leaves the message empty.
  if (!ok && !outcome.stoppedByCallback) outcome.error = stepper_->error();

  // the package's counters are totals since its creation: this run's part is what they grew by
  Statistics counted;
  stepper_->count(counted);
  // Solver counters are assigned because they are totals already; roots, restarts and suspensions
  // were counted for this run alone and are added to the earlier sums.
  statistics_.steps = counted.steps;
  statistics_.rejected = counted.rejected;
  statistics_.convergenceFailures = counted.convergenceFailures;
  statistics_.rhsEvaluations = counted.rhsEvaluations;
  statistics_.jacobianEvaluations = counted.jacobianEvaluations;
  statistics_.roots = before.roots + run.roots;
  statistics_.restarts = before.restarts + run.restarts;
  statistics_.rootSuspensions = before.rootSuspensions + run.rootSuspensions;
  statistics_.smallestStep = std::min(before.smallestStep, run.smallestStep);
  statistics_.largestStep = std::max(before.largestStep, run.largestStep);
  return outcome;
}

}  // namespace adaptive
