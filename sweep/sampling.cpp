// Grids, ranges and the seeded samples of a study's runs.
#include "sweep/sampling.h"

#include <cmath>

namespace sweep {
namespace {

// SplitMix64's finalizer: a bijection of 64-bit words that spreads every input bit.
std::uint64_t mixed(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<double> linearRange(double from, double to, long count) {
  std::vector<double> values(static_cast<std::size_t>(count));
  const double last = static_cast<double>(count - 1);
  for (long i = 0; i < count; ++i)
    values[static_cast<std::size_t>(i)] = from + (to - from) * (static_cast<double>(i) / last);
  values.back() = to;
  return values;
}

std::vector<double> logarithmicRange(double from, double to, long count) {
  std::vector<double> values(static_cast<std::size_t>(count));
  const double last = static_cast<double>(count - 1);
  const double ratio = to / from;
  for (long i = 0; i < count; ++i)
    values[static_cast<std::size_t>(i)] = from * std::pow(ratio, static_cast<double>(i) / last);
  values.front() = from;
  values.back() = to;
  return values;
}

simulator::NormalGenerator runGenerator(std::uint64_t studySeed, long long run) {
  // the run's number goes through the finalizer before it meets the seed, so that seed s run
  // k+1 and seed s+1 run k are unrelated streams
  return simulator::NormalGenerator(studySeed ^ mixed(static_cast<std::uint64_t>(run) + 1));
}

double draw(const SampleLaw& law, simulator::NormalGenerator& generator) {
  switch (law.kind) {
    case SampleLaw::Kind::uniform:
      return law.first + (law.second - law.first) * generator.uniform();
    case SampleLaw::Kind::normal:
      return law.first + law.second * generator.normal();
    case SampleLaw::Kind::logUniform:
      return law.first * std::pow(law.second / law.first, generator.uniform());
  }
  return 0;
}

std::vector<long> gridIndices(const std::vector<long>& counts, long long cell) {
  std::vector<long> indices(counts.size());
  for (std::size_t i = counts.size(); i-- > 0;) {
    indices[i] = static_cast<long>(cell % counts[i]);
    cell /= counts[i];
  }
  return indices;
}

}  // namespace sweep
