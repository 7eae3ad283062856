// The default closed loop written plainly: the two charts' equations, their own 5-by-5
// elimination, the friction case by the sign of the normal force, classic RK4 at a fixed step
// and, when asked, the rows of trajectory.csv written the simulator's way.
#pragma once

#include <array>
#include <string>

namespace bench::whole_run {

// What a plain run answers: where it ended, or why it could not write its CSV.
struct PlainRunResult {
  double endTime = 0;
  std::array<double, 6> finalState{};  // x12, fi23, x12t, fi23t, epsil1, epsil2
  long long rows = 0;
  std::string error;  // "" or why the CSV was not written
};

// Runs the default loop (sine demand, default parameters, rest at the start) from 0 to `tEnd`
// with the step `h` (the last step the one nearest tEnd, as the simulator plans it). With a
// `csvPath`, writes one row per major step in trajectory.csv's columns, numbers in their
// shortest round-trip form, into a temporary file beside it that is synced and renamed into
// place; with "" writes nothing.
PlainRunResult runPlainClosedLoop(double tEnd, double h, const std::string& csvPath);

}  // namespace bench::whole_run
