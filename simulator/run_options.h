// The names of a run's options, the same wherever a run is described, and what lies between
// the blocks as a run asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "simulator/closed_loop.h"

namespace simulator {

// The options that describe a run, by the one name each has wherever a run is described: after
// "--" on the command line, as a key of a JSON object of options, and with "_" for "-" in the
// Octave entry's options struct.
namespace run_option {
inline constexpr const char* kEndTime = "t-end";
inline constexpr const char* kStep = "step";
inline constexpr const char* kSolver = "solver";
inline constexpr const char* kTrajectory = "trajectory";
inline constexpr const char* kInitialState = "x0";
inline constexpr const char* kParams = "params";
inline constexpr const char* kF12Limit = "f12-limit";      // |F12| the plant can receive, N
inline constexpr const char* kM23Limit = "m23-limit";      // |M23|, N m
inline constexpr const char* kNoise = "noise";             // standard deviations on x
inline constexpr const char* kNoisePeriod = "noise-period";  // s between samples
inline constexpr const char* kSeed = "seed";               // the run's seed
inline constexpr const char* kStepLimit = "max-steps";     // the most major steps of the run
// the adaptive solvers' (dopri5, bs23, bdf) options
inline constexpr const char* kRtol = "rtol";                  // relative tolerance
inline constexpr const char* kAtol = "atol";                  // absolute: one, or 4 (x) + 2 (epsil)
inline constexpr const char* kMaxStep = "max-step";           // s
inline constexpr const char* kInitialStep = "initial-step";   // s, at each start
inline constexpr const char* kOutputStep = "output-step";     // s between rows (0: each step)
inline constexpr const char* kZeroCrossing = "zero-crossing"; // "on" or "off"
}  // namespace run_option

inline constexpr double kDefaultNoisePeriod = 0.01;
inline constexpr double kLargestSeed = 9007199254740992.0;  // 2^53: every whole double up to it

// What lies between the blocks, as asked for (all off by default).
struct BetweenOptions {
  std::optional<double> f12Limit, m23Limit;
  std::optional<std::array<double, 4>> noise;
  double noisePeriod = kDefaultNoisePeriod;
  std::uint64_t seed = 0;
  // the blocks' connection for a run from `startTime`
  BetweenBlocks connection(double startTime) const;
};

}  // namespace simulator
