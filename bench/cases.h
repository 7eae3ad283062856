// The pools of varied, well-conditioned cases the benchmarks cycle through, so that nothing
// folds to a constant and the branches go both ways.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/kernels.h"

namespace bench {

inline constexpr std::size_t kPoolSize = 256;  // a power of two: the index wraps with a mask
inline constexpr std::size_t kPoolMask = kPoolSize - 1;

// The constants every benchmark uses (not const, so that the compiler cannot fold them).
Physical& physical();
const std::vector<PlantInputs>& plantPool();
const std::vector<ControllerInputs>& controllerPool();
// The two systems of the steps of both pools, c2 and c3 in turn.
const std::vector<SystemPair>& systemPool();

}  // namespace bench
