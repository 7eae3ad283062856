// The parameter values that no mechanism can have, found before a run starts.
#pragma once

#include <string>

#include "simulator/closed_loop.h"

namespace simulator {

// "" when every parameter that `role`'s block reads could belong to a real slide and pendulum;
// otherwise why not, naming the block, the parameter and its value ("the plant's m3 = -1: a
// mass cannot be negative"). Refused: a value that is not finite, a negative mass, inertia,
// length, friction coefficient or damping, a slide without mass (m2 = 0) and a pendulum
// without inertia about its joint (I3S3 + m3 lS^2 = 0).
std::string impossibleParameter(const Parameters& parameters, BlockRole role);

// The same for both blocks, the controller's first.
std::string impossibleParameter(const BlockParameters& parameters);

}  // namespace simulator
