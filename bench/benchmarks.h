// The benchmarks, registered by the program's main in the order of its table.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// One output call (flag 104) through mexFunction of a started c2 or c3 block.
void BM_c2_output_step(benchmark::State& state);
void BM_c3_output_step(benchmark::State& state);
// The module's solver on the two systems of a step; the same two solves written plainly.
void BM_mldivide_pair(benchmark::State& state);
void BM_plain_solve_pair(benchmark::State& state);
// The plain arithmetic of a whole c2 (and c3) step; the same with Eigen's solver.
void BM_kernel_pair(benchmark::State& state);
void BM_kernel_pair_c3(benchmark::State& state);
void BM_eigen_pair(benchmark::State& state);
void BM_eigen_pair_c3(benchmark::State& state);
// The simulator's default run: 10 s of the closed loop in steps of 1 ms with RK4.
void BM_closed_loop_10s(benchmark::State& state);
// What a run records over the 10,001 rows of a 10 s run: the CSV's rows (written, not synced),
// the picture's feeding, and its drawing into PNG bytes (range 1: fonts loaded each time).
void BM_csv_rows_10s(benchmark::State& state);
void BM_picture_feed_10s(benchmark::State& state);
void BM_picture_draw(benchmark::State& state);
// The tool's JSON reader on one object of state.range(0) keys.
void BM_json_object_keys(benchmark::State& state);

}  // namespace bench
