// The streaming thinning of a time series into columns of first, extremes and last.
#include "plotting/thinned_series.h"

#include <algorithm>
#include <cmath>

namespace plotting {

// A NaN or infinite end, or a span that overflows, also falls back to start + 1, so the division
// below has a finite, positive span.
ThinnedSeries::ThinnedSeries(double start, double end, int columns)
    : start_(start),
      end_(end > start && std::isfinite(end - start) ? end : start + 1),
      scale_(0),
      columns_(static_cast<std::size_t>(std::max(columns, 1))) {
  // Columns per unit of time: 5 columns over [0, 10] give 0.5. Set here because columns_ is
  // initialised after scale_.
  scale_ = static_cast<double>(columns_.size()) / (end_ - start_);
}

int ThinnedSeries::columnOf(double t) const noexcept {
  // Negated so that a NaN time, which fails both comparisons, is also answered with -1.
  if (!(t >= start_ && t <= end_)) return -1;
  // the end itself belongs to the last column
  const double position = (t - start_) * scale_;
  const int last = static_cast<int>(columns_.size()) - 1;
  // With 5 columns over [0, 10], t = 10 gives position 5, which is cut to column 4.
  return std::min(static_cast<int>(position), last);
}

double ThinnedSeries::columnStart(int i) const {
  return start_ + (end_ - start_) * i / static_cast<double>(columns_.size());
}

void ThinnedSeries::add(double t, double value) noexcept {
  const int i = columnOf(t);
  if (i < 0) {
    ++outside_;
    return;
  }
  if (!std::isfinite(value)) {
    ++notFinite_;
    // The break waits for the next column to receive its first sample; one that falls amid a
    // column already holding samples is therefore marked on a later column.
    pendingBreak_ = true;
    return;
  }
  ++samples_;
  Column& c = columns_[static_cast<std::size_t>(i)];
  if (c.count++ == 0) {
    c.firstTime = c.lastTime = c.lowTime = c.highTime = t;
    c.first = c.last = c.low = c.high = value;
    c.breakBefore = pendingBreak_;
    pendingBreak_ = false;
    return;
  }
  c.lastTime = t;
  c.last = value;
  // Strict comparisons keep the earliest time among equal extremes.
  if (value < c.low) {
    c.low = value;
    c.lowTime = t;
  }
  if (value > c.high) {
    c.high = value;
    c.highTime = t;
  }
}

bool ThinnedSeries::range(double from, double to, double& low, double& high) const {
  bool any = false;
  for (int i = 0; i < columns(); ++i) {
    const Column& c = column(i);
    // The last column ends at end_ itself, so rounding in columnStart cannot push it past a `to`
    // equal to end().
    const double ends = i + 1 == columns() ? end_ : columnStart(i + 1);
    if (c.count == 0 || columnStart(i) < from || ends > to) continue;
    low = any ? std::min(low, c.low) : c.low;
    high = any ? std::max(high, c.high) : c.high;
    any = true;
  }
  return any;
}

bool ThinnedSeries::range(double& low, double& high) const {
  bool any = false;
  for (const Column& c : columns_) {
    if (c.count == 0) continue;
    low = any ? std::min(low, c.low) : c.low;
    high = any ? std::max(high, c.high) : c.high;
    any = true;
  }
  return any;
}

}  // namespace plotting
