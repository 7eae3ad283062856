// The run's metrics, accumulated row by row.
#include "simulator/run_metrics.h"

#include <algorithm>
#include <cmath>

namespace simulator {
namespace {

// The trapezoid of f over [a, b] (f linear between fa and fb) clipped to [lo, hi].
double clippedTrapezoid(double a, double b, double fa, double fb, double lo, double hi) {
  const double from = std::max(a, lo), to = std::min(b, hi);
  // An interval that misses or only touches the window adds nothing: [0, 1] against [2, 3] gives
  // from = 2, to = 1 and so 0.
  if (!(to > from)) return 0;
  auto at = [&](double t) { return b > a ? fa + (fb - fa) * ((t - a) / (b - a)) : fa; };
  // Example: f rising from 0 to 4 over [0, 2], clipped to [0, 1], gives 1 * (0 + 2) / 2 = 1.
  return (to - from) * (at(from) + at(to)) / 2;
}

}  // namespace

// A run from 0 to 20 gets the windows [0, 2] and [18, 20].
RunMetrics::RunMetrics(double startTime, double endTime, std::optional<RestToRestMove> move)
    : start_(startTime),
      end_(endTime),
      firstEnd_(startTime + (endTime - startTime) / 10),
      lastStart_(endTime - (endTime - startTime) / 10),
      move_(move) {}

void RunMetrics::add(double t, const StateVector& y, const std::array<double, 2>& e, double F12,
                     double M23, bool F12AtLimit, bool M23AtLimit) {
  const double power = F12 * y[2] + M23 * y[3];
  const double absPower = std::fabs(F12 * y[2]) + std::fabs(M23 * y[3]);
  // The first row has no interval behind it, so it only leaves its values for the next row to
  // close.
  if (rows_ > 0) {
    const double h = t - lastT_;
    for (int i = 0; i < 2; ++i) {
      const double a = lastE_[i] * lastE_[i], b = e[i] * e[i];
      squares_[i] += h * (a + b) / 2;
      squaresFirst_[i] += clippedTrapezoid(lastT_, t, a, b, start_, firstEnd_);
      squaresLast_[i] += clippedTrapezoid(lastT_, t, a, b, lastStart_, end_);
      if (lastAtLimit_[i]) atLimit_[i] += h;
    }
    work_ += h * (lastPower_ + power) / 2;
    energy_ += h * (lastAbsPower_ + absPower) / 2;
  }
  const double drive[2] = {F12, M23};
  for (int i = 0; i < 2; ++i) {
    max_[i] = std::max(max_[i], std::fabs(e[i]));
    // std::max keeps its first argument when the second is NaN, which would hide the NaN; once
    // stored here it stays, since later comparisons with it are false.
    if (std::isnan(e[i])) max_[i] = e[i];
    peak_[i] = std::max(peak_[i], std::fabs(drive[i]));
    if (std::isnan(drive[i])) peak_[i] = drive[i];
  }
  if (move_) {
    for (int i = 0; i < 2; ++i) {
      const double from = move_->from[i], to = move_->to[i];
      if (t >= move_->start) {
        // Past the target is measured along the move, so a move from 1 to 0 that reaches -0.1
        // overshoots by 0.1.
        const double past = from == to ? std::fabs(y[i] - to)
                                        : (to > from ? y[i] - to : to - y[i]);
        overshoot_[i] = std::max(overshoot_[i], past);
      }
      if (t >= move_->end) {
        const double band = i == 0 ? 0.02 * std::fabs(to - from) : 0.01;
        inside_[i] = std::fabs(y[i] - to) <= band;
        // Leaving the band forgets the entry time, so what remains at the end is the last entry,
        // not the first.
        if (!inside_[i]) entered_[i].reset();
        else if (!entered_[i]) entered_[i] = t;
      }
    }
  }
  lastT_ = t;
  lastE_[0] = e[0];
  lastE_[1] = e[1];
  lastPower_ = power;
  lastAbsPower_ = absPower;
  lastAtLimit_[0] = F12AtLimit;
  lastAtLimit_[1] = M23AtLimit;
  ++rows_;
}

MetricsResult RunMetrics::result(bool completed) const {
  MetricsResult r;
  r.firstTenthEnd = firstEnd_;
  r.lastTenthStart = lastStart_;
  r.restToRest = move_.has_value();
  if (rows_ == 0) return r;
  const double covered = lastT_ - start_;
  const double tenth = (end_ - start_) / 10;
  for (int i = 0; i < 2; ++i) {
    CoordinateMetrics& c = r.coordinates[i];
    c.maxAbs = max_[i];
    if (covered > 0) c.rms = std::sqrt(squares_[i] / covered);
    // A run stopped early still gets this figure once its rows cover the whole first tenth,
    // whereas the last tenth needs a completed run.
    if (tenth > 0 && lastT_ >= firstEnd_) c.rmsFirstTenth = std::sqrt(squaresFirst_[i] / tenth);
    if (tenth > 0 && completed) c.rmsLastTenth = std::sqrt(squaresLast_[i] / tenth);
    if (move_ && completed) {
      c.finalError = lastE_[i];
      if (lastT_ >= move_->end) {
        c.overshoot = overshoot_[i];
        if (inside_[i] && entered_[i]) c.settling = *entered_[i] - move_->end;
      }
    }
    r.drives[i].peakAbs = peak_[i];
    r.drives[i].timeAtLimit = atLimit_[i];
  }
  r.work = work_;
  r.absoluteEnergy = energy_;
  return r;
}

}  // namespace simulator
