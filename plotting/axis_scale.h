// An axis's range, its ticks and their labels, linear or logarithmic, and the mapping of a
// value to a pixel position.
#pragma once

#include <string>
#include <vector>

namespace plotting {

struct AxisScale {
  double low = 0, high = 1;
  bool logarithmic = false;
  std::vector<double> ticks;  // within [low, high], increasing
  double step = 1;            // between linear ticks; a decade for logarithmic ones

  // Where `value` lies along the axis, 0 at `low` and 1 at `high`.
  double fraction(double value) const;
  // The pixel position of `value` on an axis drawn from `from` (at low) to `to` (at high).
  double pixel(double value, double from, double to) const { return from + (to - from) * fraction(value); }
  // A tick's label: as short as the step allows (no trailing zeros), "0" rather than a rounding residue.
  std::string label(double tick) const;
};

// A linear scale over [low, high] with at most `maxTicks` ticks at 1, 2 or 5 times a power of
// ten; `extend` widens the range to the ticks around it. An empty or non-finite range becomes
// one about its value.
AxisScale linearScale(double low, double high, int maxTicks, bool extend);

// A logarithmic scale over [low, high] (both positive, else a linear one): ticks at the powers
// of ten, or at 1, 2 and 5 times them when few decades are shown; `extend` widens the range
// to whole decades.
AxisScale logScale(double low, double high, int maxTicks, bool extend);

}  // namespace plotting
