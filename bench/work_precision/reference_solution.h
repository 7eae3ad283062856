// The reference solution of the default closed loop: classic RK4 on the blocks' own output
// calls, with every zero of the slide's velocity located and stepped onto.
#pragma once

#include <string>

#include "simulator/solvers.h"

namespace bench {

struct ReferenceRun {
  simulator::StateVector final{};
  long long steps = 0;
  long long zeros = 0;  // located sign changes of x12t
  std::string error;    // a block's error, or ""
};

// From rest at 0 to `endTime` in steps of `step` on the "sine" demand with the default
// parameters. A step across which x12t changes sign is replaced by the step onto the zero
// (found by bisection of the step's length down to the last representable time), and the
// steps continue from there; the last step is shortened onto `endTime`.
ReferenceRun referenceRun(double endTime, double step);

}  // namespace bench
