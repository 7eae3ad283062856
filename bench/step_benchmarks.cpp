// The benchmarks of one chart step: the whole output call through mexFunction beside the
// module's solver alone and the plain arithmetic of the same step, with and without Eigen.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench/allocation_count.h"
#include "bench/benchmarks.h"
#include "bench/cases.h"
#include "bench/chart_block.h"
#include "bench/kernels.h"
#include "charts/mldivide.h"

namespace bench {
namespace {

// One output call (flag 104) of a started and initialized block, nothing being debugged:
// mexFunction, the flag dispatch, the trapped output wrapper, the gateway, the chart body with
// its two solves, and the reference host's call frame around it.
template <class Inputs>
void outputStep(benchmark::State& state, int chart, const std::vector<Inputs>& pool) {
  ChartBlock block(chart, physical());
  if (!block.startFailure().empty()) {
    state.SkipWithError(block.startFailure().c_str());
    return;
  }
  // one call before counting: the host's tables reach their working size
  block.setInputs(pool[0]);
  long failures = block.step() ? 0 : 1;
  std::size_t k = 0;
  AllocationCount count;
  for (auto _ : state) {
    block.setInputs(pool[k++ & kPoolMask]);
    failures += block.step() ? 0 : 1;
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
  count.report(state);
  if (failures != 0) state.SkipWithError("an output call failed");
}

}  // namespace

void BM_c2_output_step(benchmark::State& state) { outputStep(state, 2, plantPool()); }
void BM_c3_output_step(benchmark::State& state) { outputStep(state, 3, controllerPool()); }

// The module's own solver on the two systems of one step, as a step calls it while nothing is
// being debugged.
void BM_mldivide_pair(benchmark::State& state) {
  const std::vector<SystemPair>& pool = systemPool();
  double Xpos[5], Xneg[5];
  std::size_t k = 0;
  AllocationCount count;
  for (auto _ : state) {
    const SystemPair& s = pool[k++ & kPoolMask];
    quarvelin::mldivideLockstep(s.A_Npos, s.A_Nneg, s.B, Xpos, Xneg);
    benchmark::DoNotOptimize(Xpos);
    benchmark::DoNotOptimize(Xneg);
  }
  count.report(state);
}

// The floor of the solve: the same two solves written plainly.
void BM_plain_solve_pair(benchmark::State& state) {
  const std::vector<SystemPair>& pool = systemPool();
  double Xpos[5], Xneg[5];
  std::size_t k = 0;
  AllocationCount count;
  for (auto _ : state) {
    plainSolvePair(pool[k++ & kPoolMask], Xpos, Xneg);
    benchmark::DoNotOptimize(Xpos);
    benchmark::DoNotOptimize(Xneg);
  }
  count.report(state);
}

// The floor of the step: both systems built with the step's sin, cos, sign and power calls,
// both solved plainly, the friction case chosen. BM_kernel_pair is c2's step, the _c3 form
// the controller's (its gains as well).
namespace {

template <class Inputs, void (*Kernel)(const Physical&, const Inputs&, double*)>
void kernelStep(benchmark::State& state, const std::vector<Inputs>& pool) {
  double out[4];
  std::size_t k = 0;
  AllocationCount count;
  for (auto _ : state) {
    Kernel(physical(), pool[k++ & kPoolMask], out);
    benchmark::DoNotOptimize(out);
  }
  count.report(state);
}

}  // namespace

void BM_kernel_pair(benchmark::State& state) {
  kernelStep<PlantInputs, plantKernel>(state, plantPool());
}
void BM_kernel_pair_c3(benchmark::State& state) {
  kernelStep<ControllerInputs, controllerKernel>(state, controllerPool());
}
// The same steps with both solves by Eigen's fixed-size PartialPivLU.
void BM_eigen_pair(benchmark::State& state) {
  kernelStep<PlantInputs, plantKernelEigen>(state, plantPool());
}
void BM_eigen_pair_c3(benchmark::State& state) {
  kernelStep<ControllerInputs, controllerKernelEigen>(state, controllerPool());
}


}  // namespace bench
