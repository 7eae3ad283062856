// What a run records besides its loop, each as one benchmark iteration over the rows of a 10 s
// run at 1 ms (10,001 rows): the trajectory CSV's rows, feeding the picture, and drawing it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/allocation_count.h"
#include "bench/benchmarks.h"
#include "simulator/simulate_output.h"
#include "simulator/trajectory_picture.h"

namespace bench {
namespace {

constexpr int kRows = 10001;

// Rows like the default run's: smooth states and demands, a drive with a sharp start, both
// friction branches.
const std::vector<simulator::TrajectoryRow>& rows() {
  static const std::vector<simulator::TrajectoryRow> table = [] {
    std::vector<simulator::TrajectoryRow> out(kRows);
    for (int k = 0; k < kRows; ++k) {
      simulator::TrajectoryRow& r = out[static_cast<std::size_t>(k)];
      const double t = k * 0.001;
      r.t = t;
      for (int i = 0; i < 6; ++i) r.y[static_cast<std::size_t>(i)] = 0.1 * (i + 1) * std::sin((i + 1) * t + 0.3);
      r.demand = simulator::makeTrajectory("sine")->at(t);
      r.F12 = 40 * std::exp(-20 * t) + 3 * std::cos(1.5 * t);
      r.M23 = 2 * std::exp(-20 * t) - 0.7 * std::sin(3.1 * t);
      r.e = {0.01 * std::exp(-t), 0.02 * std::sin(7 * t) * std::exp(-t)};
      r.plantBranch = r.controllerBranch = std::sin(t) >= 0 ? 1 : -1;
    }
    return out;
  }();
  return table;
}

}  // namespace

void BM_csv_rows_10s(benchmark::State& state) {
  // a folder of its own, so that the writer's look for stale temporary files finds nothing
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quarvelin-bench-rows";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string path = (folder / "trajectory.csv").string();
  AllocationCount count;
  for (auto _ : state) {
    simulator::CsvWriter csv;
    if (!csv.open(path)) {
      state.SkipWithError(csv.error().c_str());
      break;
    }
    for (const simulator::TrajectoryRow& row : rows()) csv.write(row);
    // the rows are written; the file is dropped rather than synced, which is the disk's time
    csv.abandon();
  }
  count.report(state);
}

void BM_picture_feed_10s(benchmark::State& state) {
  AllocationCount count;
  for (auto _ : state) {
    simulator::TrajectoryPicture picture(0, 10);
    for (const simulator::TrajectoryRow& row : rows()) picture.add(row);
    benchmark::DoNotOptimize(&picture);
  }
  count.report(state);
}

// Drawing and encoding the fed picture; with state.range(0) = 1 the font caches are freed
// after each drawing, as at the end of the tool's run, so that each drawing loads its fonts.
void BM_picture_draw(benchmark::State& state) {
  simulator::TrajectoryPicture picture(0, 10);
  for (const simulator::TrajectoryRow& row : rows()) picture.add(row);
  std::vector<unsigned char> png;
  AllocationCount count;
  for (auto _ : state) {
    const std::string why = picture.draw("Quarvelin closed loop: trajectory sine, rk4, step 0.001 s", png);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    if (state.range(0) == 1) simulator::TrajectoryPicture::releaseCaches();
  }
  count.report(state);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}

}  // namespace bench
