// Tick placement and tick labels for linear and logarithmic axes.
#include "plotting/axis_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plotting {

namespace {

// Widens an empty or unusable range to one that can be drawn.
void usableRange(double& low, double& high) {
  // One bad bound discards both: the range becomes 0 to 0, which the widening below turns into -1
  // to 1.
  if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
  if (low > high) std::swap(low, high);
  // The test is relative, and <= lets 0 to 0 pass it. A range of 5 to 5 becomes 4.5 to 5.5, so the
  // span is never zero when a step is taken from it.
  if (high - low <= 1e-12 * std::max(std::fabs(low), std::fabs(high))) {
    const double half = low == 0 ? 1 : std::fabs(low) * 0.1;
    low -= half;
    high += half;
  }
}

// Rounds the raw spacing up to 1, 2, 5 or 10 times its power of ten: a span of 7 with 5 ticks
// gives 1.75, hence 2. The span must be positive for the logarithm.
double niceStep(double span, int maxTicks) {
  const double raw = span / std::max(maxTicks - 1, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  return 10 * magnitude;
}

}  // namespace

double AxisScale::fraction(double value) const {
  if (logarithmic) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(value > 0)) return -1;
    return (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
  }
  return (value - low) / (high - low);
}

std::string AxisScale::label(double tick) const {
  char text[48];
  if (logarithmic) {
    std::snprintf(text, sizeof text, "%g", tick);
    return text;
  }
  // A tick computed as k * step can miss zero by a rounding error, which would otherwise print as
  // a tiny number or "-0".
  if (std::fabs(tick) < step * 1e-6) return "0";
  const double largest = std::max(std::fabs(low), std::fabs(high));
  if (largest >= 1e6 || step < 1e-5) {
    // as many digits as the step needs, in exponent form
    const int digits = std::clamp(static_cast<int>(std::ceil(std::log10(largest / step))) + 1, 1, 15);
    // With a largest bound of 2e6 and a step of 5e5 the ratio is 4, so two digits are kept and
    // 1500000 reads "1.5e+06".
    std::snprintf(text, sizeof text, "%.*g", digits, tick);
    return text;
  }
  // A step of 0.5 gives one decimal, 0.01 gives two. The small addition keeps a logarithm just
  // under a whole number from costing an extra decimal.
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  std::snprintf(text, sizeof text, "%.*f", decimals, tick);
  // 0.30 reads as 0.3
  std::string shown = text;
  // Only a text with a decimal point is trimmed; otherwise "100" would lose its zeros.
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  return shown;
}

AxisScale linearScale(double low, double high, int maxTicks, bool extend) {
  usableRange(low, high);
  AxisScale s;
  s.step = niceStep(high - low, std::max(maxTicks, 2));
  // For 0.3 to 9.2 with a step of 2 these are 0 and 5, so extending gives 0 to 10.
  const double first = std::floor(low / s.step + 1e-9), last = std::ceil(high / s.step - 1e-9);
  if (extend) {
    low = first * s.step;
    high = last * s.step;
  }
  s.low = low;
  s.high = high;
  // Multiplying a counter avoids the error that repeated adding would build up; the tolerances
  // keep ticks that fall on the ends, and k near 0 is stored as a plain 0.0.
  for (double k = std::ceil(low / s.step - 1e-9); k * s.step <= high + s.step * 1e-9; ++k)
    s.ticks.push_back(std::fabs(k) < 0.5 ? 0.0 : k * s.step);
  return s;
}

AxisScale logScale(double low, double high, int maxTicks, bool extend) {
  if (!(low > 0) || !(high > 0) || !std::isfinite(low) || !std::isfinite(high))
    return linearScale(low, high, maxTicks, extend);
  if (low > high) std::swap(low, high);
  // Nearly equal bounds are spread by ratio, so 5 to 5 becomes 2.5 to 10.
  if (high / low < 1.0001) {
    low /= 2;
    high *= 2;
  }
  AxisScale s;
  s.logarithmic = true;
  s.step = 10;
  // The exponents of the decades enclosing the range: 3 to 2000 gives 0 and 4, thus 1 to 10000
  // when extended.
  double firstDecade = std::floor(std::log10(low) + 1e-9), lastDecade = std::ceil(std::log10(high) - 1e-9);
  if (extend) {
    low = std::pow(10.0, firstDecade);
    high = std::pow(10.0, lastDecade);
  }
  s.low = low;
  s.high = high;
  const double decades = lastDecade - firstDecade;
  // every n-th decade so that the labels do not crowd; 1, 2, 5 within each when there is room
  const int every = std::max(1, static_cast<int>(std::ceil(decades / std::max(maxTicks - 1, 1))));
  const bool within = decades * 3 <= maxTicks;
  for (double d = firstDecade; d <= lastDecade; d += every) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (m != 1.0 && !within) continue;
      const double tick = m * std::pow(10.0, d);
      // Without extending, the enclosing decades reach past the range, so ticks outside it are
      // dropped here.
      if (tick >= low * (1 - 1e-9) && tick <= high * (1 + 1e-9)) s.ticks.push_back(tick);
    }
  }
  return s;
}

}  // namespace plotting
