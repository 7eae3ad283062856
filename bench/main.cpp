// The benchmark program: first shows that the plain kernels compute what the charts compute,
// bit for bit, on every case of the pools; then runs the benchmarks, each repeated, and
// reports the least time of the repetitions beside their mean, median and spread, since other
// work on the machine only ever adds time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/cases.h"
#include "bench/chart_block.h"
#include "bench/kernels.h"
#include "charts/mldivide.h"

namespace bench {
namespace {

bool sameBits(const double* a, const double* b, int n) {
  return std::memcmp(a, b, sizeof(double) * static_cast<std::size_t>(n)) == 0;
}

bool close(const double* a, const double* b, int n) {
  for (int k = 0; k < n; ++k)
    if (!(std::fabs(a[k] - b[k]) <= 1e-9 * (1.0 + std::fabs(b[k])))) return false;
  return true;
}

// The answers of both chart blocks, of the module's solver, of the plain kernels and of Eigen
// on every case; false (after saying where) on the first that disagrees.
bool kernelsAgree() {
  ChartBlock plant(2, physical(), 1.0), controller(3, physical(), 2.0);
  for (ChartBlock* block : {&plant, &controller}) {
    if (!block->startFailure().empty()) {
      std::fprintf(stderr, "quarvelin_bench: a chart block did not start: %s\n",
                   block->startFailure().c_str());
      return false;
    }
  }
  for (std::size_t k = 0; k < kPoolSize; ++k) {
    double kernel[4], eigen[4];
    plant.setInputs(plantPool()[k]);
    if (!plant.step()) return std::fprintf(stderr, "quarvelin_bench: c2 step %zu failed\n", k), false;
    plantKernel(physical(), plantPool()[k], kernel);
    plantKernelEigen(physical(), plantPool()[k], eigen);
    if (!sameBits(plant.output(0), kernel, 4) || !close(eigen, kernel, 4))
      return std::fprintf(stderr, "quarvelin_bench: c2 case %zu: the kernels disagree\n", k), false;

    controller.setInputs(controllerPool()[k]);
    if (!controller.step()) return std::fprintf(stderr, "quarvelin_bench: c3 step %zu failed\n", k), false;
    controllerKernel(physical(), controllerPool()[k], kernel);
    controllerKernelEigen(physical(), controllerPool()[k], eigen);
    const double chart[4] = {controller.output(0)[0], controller.output(1)[0],
                             controller.output(2)[0], controller.output(2)[1]};
    if (!sameBits(chart, kernel, 4) || !close(eigen, kernel, 4))
      return std::fprintf(stderr, "quarvelin_bench: c3 case %zu: the kernels disagree\n", k), false;

    const SystemPair& s = systemPool()[k];
    double sequential[10], lockstep[10], plain[10];
    quarvelin::mldivide({1, 0, 0}, s.A_Npos, s.B, sequential);
    quarvelin::mldivide({1, 0, 0}, s.A_Nneg, s.B, sequential + 5);
    quarvelin::mldivideLockstep(s.A_Npos, s.A_Nneg, s.B, lockstep, lockstep + 5);
    plainSolvePair(s, plain, plain + 5);
    if (!sameBits(sequential, plain, 10) || !sameBits(lockstep, plain, 10))
      return std::fprintf(stderr, "quarvelin_bench: system %zu: the solvers disagree\n", k), false;
  }
  return true;
}

double least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// The benchmarks in the order they run and report.
void registerBenchmarks() {
  struct Entry {
    const char* name;
    void (*function)(benchmark::State&);
  };
  const Entry entries[] = {
      {"BM_c2_output_step", BM_c2_output_step}, {"BM_c3_output_step", BM_c3_output_step},
      {"BM_mldivide_pair", BM_mldivide_pair},   {"BM_plain_solve_pair", BM_plain_solve_pair},
      {"BM_kernel_pair", BM_kernel_pair},       {"BM_kernel_pair_c3", BM_kernel_pair_c3},
      {"BM_eigen_pair", BM_eigen_pair},         {"BM_eigen_pair_c3", BM_eigen_pair_c3},
      {"BM_closed_loop_10s", BM_closed_loop_10s}, {"BM_json_object_keys", BM_json_object_keys},
      {"BM_csv_rows_10s", BM_csv_rows_10s},     {"BM_picture_feed_10s", BM_picture_feed_10s},
      {"BM_picture_draw", BM_picture_draw},
  };
  for (const Entry& entry : entries) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(entry.name, entry.function);
    b->ComputeStatistics("min", least);
    if (entry.function == BM_closed_loop_10s || entry.function == BM_csv_rows_10s ||
        entry.function == BM_picture_feed_10s)
      b->Unit(benchmark::kMillisecond);
    if (entry.function == BM_picture_draw) b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    if (entry.function == BM_json_object_keys) b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::registerBenchmarks();
  // five repetitions of at least 0.2 s each, aggregates only, unless the command line says
  // otherwise (its flags come later and win)
  std::vector<char*> arguments = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=5", minTime[] = "--benchmark_min_time=0.2",
       aggregates[] = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.end(), {repetitions, minTime, aggregates});
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  if (!bench::kernelsAgree()) return 1;
  std::fprintf(stderr,
               "quarvelin_bench: the plain kernels give the charts' and the solver's bits on all "
               "%zu cases of each pool\n",
               bench::kPoolSize);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
