// The values a study's varied parameters take: grids of listed values or ranges, and seeded
// random samples drawn with the measurement noise's named generator and transforms.
#pragma once

#include <cstdint>
#include <vector>

#include "simulator/measurement_noise.h"

namespace sweep {

// `count` values from `from` to `to` (both included) at equal steps; count >= 2.
std::vector<double> linearRange(double from, double to, long count);
// `count` values from `from` to `to` (both included, both positive) at equal ratios.
std::vector<double> logarithmicRange(double from, double to, long count);

// A random parameter's law: uniform on [low, high), normal (mean, standard deviation), or
// log-uniform (its logarithm uniform) on [low, high).
struct SampleLaw {
  enum class Kind { uniform, normal, logUniform } kind = Kind::uniform;
  double first = 0;   // uniform, log-uniform: low; normal: mean
  double second = 0;  // uniform, log-uniform: high; normal: standard deviation
};

// The generator of run `run`'s samples: xoshiro256** seeded by SplitMix64 from the study's seed
// and the run's number mixed into one word, so that run k draws the same values wherever and
// whenever it runs, and neighbouring runs draw unrelated ones.
simulator::NormalGenerator runGenerator(std::uint64_t studySeed, long long run);

// One value of `law` from `generator` (uniform: low + (high - low) u; normal: mean + sd n by
// Marsaglia's polar method; log-uniform: low (high / low)^u).
double draw(const SampleLaw& law, simulator::NormalGenerator& generator);

// The indices into each grid of the Cartesian product's cell `cell`, the first grid slowest.
std::vector<long> gridIndices(const std::vector<long>& counts, long long cell);

}  // namespace sweep
