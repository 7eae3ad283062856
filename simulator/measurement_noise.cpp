// The measurement noise's generator (SplitMix64, xoshiro256**, Marsaglia's polar method) and
// its sample-and-hold.
#include "simulator/measurement_noise.h"

#include <cmath>

namespace simulator {
namespace {

std::uint64_t splitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

NormalGenerator::NormalGenerator(std::uint64_t seed) {
  std::uint64_t x = seed;
  for (std::uint64_t& word : state) word = splitMix64(x);
}

std::uint64_t NormalGenerator::next() {
  std::uint64_t* s = state.data();
  const std::uint64_t result = rotateLeft(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotateLeft(s[3], 45);
  return result;
}

double NormalGenerator::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double NormalGenerator::normal() {
  if (haveSpare) {
    haveSpare = false;
    return spare;
  }
  // a point drawn uniformly in the unit disc (the square's corners and the centre refused)
  double u, v, s;
  do {
    u = 2 * uniform() - 1;
    v = 2 * uniform() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double m = std::sqrt(-2 * std::log(s) / s);
  spare = v * m;
  haveSpare = true;
  return u * m;
}

MeasurementNoise::MeasurementNoise(const std::array<double, 4>& deviation_, double period_,
                                   std::uint64_t seed, double startTime)
    : generator(seed), deviation(deviation_), period(period_), on_(true) {
  // the sample due at the start: the last one at or before it
  nextSample = startTime > 0 ? static_cast<long long>(std::floor(startTime / period)) : 0;
  while (static_cast<double>(nextSample + 1) * period <= startTime) ++nextSample;
  while (nextSample > 0 && static_cast<double>(nextSample) * period > startTime) --nextSample;
}

void MeasurementNoise::advanceTo(double time) {
  while (static_cast<double>(nextSample) * period <= time) {
    for (int i = 0; i < 4; ++i) held_[i] = deviation[i] * generator.normal();
    ++nextSample;
  }
}

}  // namespace simulator
