// The figures of a run's quality: tracking errors weighted by time, the drives' peaks, work and
// energy, the time at a limit, and for a rest-to-rest demand settling, overshoot and final error.
#pragma once

#include <array>
#include <optional>

#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

// A figure that a run stopped early cannot know is empty.
using Figure = std::optional<double>;

struct CoordinateMetrics {
  Figure rms, maxAbs, rmsFirstTenth, rmsLastTenth;
  // rest-to-rest demands only
  Figure settling;      // s after the move's end until the coordinate stays in its band
  Figure overshoot;     // past the target in the move's direction (held coordinate: |deviation|)
  Figure finalError;    // demand - position at the end
};

struct DriveMetrics {
  Figure peakAbs;
  Figure timeAtLimit;  // s with the controller's demand at or beyond the limit (0 without one)
};

struct MetricsResult {
  std::array<CoordinateMetrics, 2> coordinates;  // x12, fi23
  std::array<DriveMetrics, 2> drives;            // F12, M23
  Figure work, absoluteEnergy;                   // J over the time covered
  bool restToRest = false;
  double firstTenthEnd = 0, lastTenthStart = 0;
};

// Collects the major steps' rows of a run from `startTime` meant to end at `endTime`. Integrals
// are trapezoidal over the rows (so that rows at uneven times count by the time between them);
// the time at a limit holds each row's state until the next row.
class RunMetrics {
 public:
  RunMetrics(double startTime, double endTime, std::optional<RestToRestMove> move);

  // One row: time, states, tracking error (qd - position), the drive the plant received, and
  // whether each drive was at its limit.
  void add(double t, const StateVector& y, const std::array<double, 2>& e, double F12,
           double M23, bool F12AtLimit, bool M23AtLimit);

  // The figures; `completed` says the run reached its end (otherwise what needs the end or
  // a window not covered is empty).
  MetricsResult result(bool completed) const;

 private:
  double start_, end_, firstEnd_, lastStart_;
  std::optional<RestToRestMove> move_;
  long rows_ = 0;
  double lastT_ = 0, lastE_[2] = {}, lastPower_ = 0, lastAbsPower_ = 0;
  bool lastAtLimit_[2] = {};
  double squares_[2] = {}, squaresFirst_[2] = {}, squaresLast_[2] = {};
  double max_[2] = {}, peak_[2] = {}, atLimit_[2] = {};
  double work_ = 0, energy_ = 0;
  // rest-to-rest: the time each coordinate entered its band for good so far, its overshoot
  std::optional<double> entered_[2];
  bool inside_[2] = {};
  double overshoot_[2] = {};
};

}  // namespace simulator
