// RK4 with located velocity zeros: the reference that the work-precision figures compare with.
#include "bench/work_precision/reference_solution.h"

#include <cmath>
#include <memory>

#include "simulator/closed_loop.h"
#include "simulator/trajectories.h"

namespace bench {

ReferenceRun referenceRun(double endTime, double step) {
  ReferenceRun run;
  const simulator::Solver& rk4 = *simulator::solverNamed("rk4");
  const std::unique_ptr<simulator::Trajectory> demand = simulator::makeTrajectory("sine");
  simulator::ClosedLoop loop(simulator::BlockParameters{});
  std::string& error = run.error;
  error = loop.start();
  if (error.empty()) error = loop.enable();

  double stepStart = 0;
  const simulator::Derivative derivative = [&](int stage, double t, const simulator::StateVector& ys,
                                         simulator::StateVector& dy) {
    simulator::LoopSignals s;
    error = loop.evaluate(t, stepStart, stage == 0, demand->at(t), ys, s);
    if (!error.empty()) return false;
    for (int i = 0; i < 4; ++i) dy[i] = s.xt[i];
    dy[4] = s.epsilt[0];
    dy[5] = s.epsilt[1];
    return true;
  };
  auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };

  simulator::StateVector y{};
  double t = 0;
  // the times are segmentStart + k step, so that they do not drift over many steps; a
  // located zero starts a new segment
  double segmentStart = 0;
  long long k = 0;
  while (error.empty() && t < endTime) {
    const double target = std::min(segmentStart + static_cast<double>(k + 1) * step, endTime);
    const double h = target - t;
    stepStart = t;
    simulator::StateVector next = y;
    if (!simulator::takeStep(rk4, t, h, next, derivative)) break;
    const int before = sign(y[2]), after = sign(next[2]);
    if (before != 0 && after != before) {
      // the zero lies in (t, t + h]: bisect the step's length, keeping the short end's sign
      // as before and the long end's as after, until the two lengths are neighbours
      double shortH = 0, longH = h;
      simulator::StateVector atLong = next;
      while (true) {
        const double middle = 0.5 * (shortH + longH);
        if (!(middle > shortH && middle < longH) || t + middle == t + longH) break;
        simulator::StateVector trial = y;
        if (!simulator::takeStep(rk4, t, middle, trial, derivative)) break;
        if (sign(trial[2]) == before) {
          shortH = middle;
        } else {
          longH = middle;
          atLong = trial;
        }
      }
      if (!error.empty()) break;
      next = atLong;
      t += longH;
      segmentStart = t;
      k = 0;
      ++run.zeros;
    } else {
      ++k;
      t = target;
    }
    y = next;
    ++run.steps;
  }
  if (error.empty()) error = loop.disable();
  const std::string ended = loop.terminate();
  if (error.empty()) error = ended;
  run.final = y;
  return run;
}

}  // namespace bench
