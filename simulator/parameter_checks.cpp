// Checks of the model's parameters against what a mechanism can have.
#include "simulator/parameter_checks.h"

#include <cmath>

#include "simulator/json.h"

namespace simulator {
namespace {

// What a parameter is, for the sign check: every one but g is a non-negative quantity.
const char* kindOf(const std::string& name) {
  if (name == "m2" || name == "m3") return "a mass";
  if (name == "I3S3") return "an inertia";
  if (name == "l3" || name == "lS") return "a length";
  if (name == "mii") return "a friction coefficient";
  if (name == "b") return "a damping";
  // Null switches the sign check off, so a parameter without a line above is tested only for being
  // finite.
  return nullptr;
}

}  // namespace

// Answers the first problem found, or an empty string when there is none. The single values are
// checked before the combined conditions.
std::string impossibleParameter(const Parameters& p, BlockRole role) {
  const ChartDescription& chart = role == BlockRole::controller ? controllerChart() : plantChart();
  const std::string block = std::string("the ") + roleName(role) + "'s ";
  auto named = [&](const std::string& name) {
    std::string value = json::formatNumber(p[name]);  // NaN and the infinities bare
    // formatNumber puts these in quotes; the five characters of "NaN" lose the first and last.
    if (value.front() == '"') value = value.substr(1, value.size() - 2);
    return block + name + " = " + value;
  };
  for (const char* name : chart.parameters) {
    const double value = p[name];
    // This must precede the sign test, because a comparison with NaN is false and would let it
    // through.
    if (!std::isfinite(value)) return named(name) + ": not a finite number";
    if (const char* kind = kindOf(name); kind && value < 0)
      return named(name) + ": " + kind + " cannot be negative";
  }
  if (p["m2"] == 0) return named("m2") + ": the slide needs a mass";
  // With no negative term the sum is zero when I3S3 is zero and m3 or lS is too, so the message
  // gives all three values.
  if (p["I3S3"] + p["m3"] * p["lS"] * p["lS"] == 0)
    return named("I3S3") + " with m3 = " + json::formatNumber(p["m3"]) +
           " and lS = " + json::formatNumber(p["lS"]) +
           ": the pendulum has no inertia about its joint (I3S3 + m3 lS^2 = 0)";
  return "";
}

std::string impossibleParameter(const BlockParameters& parameters) {
  // The controller is checked first, and its problem hides one in the plant until it is resolved.
  for (BlockRole role : {BlockRole::controller, BlockRole::plant})
    if (std::string why = impossibleParameter(parameters.of(role), role); !why.empty()) return why;
  return "";
}

}  // namespace simulator
