// The measurement noise between the plant and the controller: a named generator, its
// transform to the normal distribution, and the sampled-and-held values the controller sees.
#pragma once

#include <array>
#include <cstdint>

namespace simulator {

// xoshiro256** (Blackman and Vigna) seeded through SplitMix64, with Marsaglia's polar method
// for normal deviates. Written out here so that a seed gives the same numbers with every
// standard library (std::normal_distribution's results differ between them); sqrt is exact in
// IEEE arithmetic, log is the C library's.
class NormalGenerator {
 public:
  static constexpr const char* kName = "xoshiro256** + Marsaglia polar";

  // The four words of state from SplitMix64 run from `seed`.
  explicit NormalGenerator(std::uint64_t seed = 0);

  std::uint64_t next();  // the next 64 random bits
  double uniform();      // in [0, 1), from the top 53 bits
  double normal();       // mean 0, standard deviation 1

  // The state as an operating point keeps it: the four words, and the second deviate of the
  // polar method's last pair while it is unused.
  std::array<std::uint64_t, 4> state{};
  bool haveSpare = false;
  double spare = 0;
};

// Noise on the four coordinates of x, drawn at the times k * period (k = 0, 1, ...) and held
// until the next: between samples the controller's input is smooth, as a solver that adapts
// its step needs. A new sample is taken at the first major step at or after its time.
class MeasurementNoise {
 public:
  MeasurementNoise() = default;
  // Standard deviations of (x12, fi23, x12t, fi23t), the period in s, the run's seed; the first
  // sample drawn is the last one due at or before `startTime`.
  MeasurementNoise(const std::array<double, 4>& deviation, double period, std::uint64_t seed,
                   double startTime);

  bool on() const { return on_; }
  // Draws the samples due up to `time` (a major step's), keeping the last.
  void advanceTo(double time);
  const std::array<double, 4>& held() const { return held_; }

  // What an operating point keeps, and sets back.
  NormalGenerator generator;
  long long nextSample = 0;  // the index k of the next sample to draw
  std::array<double, 4> held_{};
  std::array<double, 4> deviation{};
  double period = 0;

 private:
  bool on_ = false;
};

}  // namespace simulator
