// The simulator's default run as one benchmark iteration: the model's closed loop for 10 s in
// steps of 1 ms with RK4 (four output calls of both blocks per step, the first as a major time
// step whose calls report the friction decisions to the debugger's decision count), without the
// trajectory file, the plot or the progress bar.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/allocation_count.h"
#include "bench/benchmarks.h"
#include "bindings/reference/reference_host.h"
#include "simhost/reference_block.h"
#include "simulator/closed_loop.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace bench {
namespace {

constexpr double kEndTime = 10.0;
constexpr double kStep = 0.001;

// One run; answers "" or the block error that stopped it, and counts the output calls.
std::string runClosedLoop(long& outputCalls, simulator::StateVector& finalState) {
  const simulator::Solver& solver = *simulator::solverNamed("rk4");
  const std::unique_ptr<simulator::Trajectory> trajectory = simulator::makeTrajectory("sine");
  const long long lastStep = std::llround(kEndTime / kStep);
  simulator::ClosedLoop loop(simulator::BlockParameters{});
  std::string error = loop.start();
  if (error.empty()) error = loop.enable();

  simulator::StateVector y{};
  simulator::LoopSignals major;
  double stepStart = 0;
  const simulator::Derivative derivative = [&](int stage, double t, const simulator::StateVector& ys,
                                         simulator::StateVector& dy) {
    simulator::LoopSignals s;
    if (stage == 0) {
      s = major;
    } else {
      error = loop.evaluate(t, stepStart, false, trajectory->at(t), ys, s);
      if (!error.empty()) return false;
      outputCalls += 2;
    }
    for (int i = 0; i < 4; ++i) dy[i] = s.xt[i];
    dy[4] = s.epsilt[0];
    dy[5] = s.epsilt[1];
    return true;
  };
  for (long long k = 0; error.empty(); ++k) {
    const double t = static_cast<double>(k) * kStep;
    stepStart = t;
    error = loop.evaluate(t, t, true, trajectory->at(t), y, major);
    if (!error.empty()) break;
    outputCalls += 2;
    if (k >= lastStep || !simulator::takeStep(solver, t, kStep, y, derivative)) break;
    refhost::clearWarnings();
  }
  if (error.empty()) error = loop.disable();
  const std::string ended = loop.terminate();
  finalState = y;
  return error.empty() ? ended : error;
}

}  // namespace

void BM_closed_loop_10s(benchmark::State& state) {
  long outputCalls = 0;
  simulator::StateVector finalState{};
  std::string error;
  AllocationCount count;
  for (auto _ : state) {
    outputCalls = 0;
    error = runClosedLoop(outputCalls, finalState);
    if (!error.empty()) break;
    benchmark::DoNotOptimize(finalState);
  }
  count.report(state);
  state.counters["output_calls"] = static_cast<double>(outputCalls);
  refhost::resetDebugger();
  if (!error.empty()) state.SkipWithError(error.c_str());
}

}  // namespace bench
