// The simulator's report of bad input: a file or a value it was given that it cannot use.
#pragma once

#include <string>

namespace simulator {

// Thrown before a run starts when its input is unusable; `reason` names the input and what is
// wrong with it, in one line. The command-line tool answers it with exit status 2.
struct InputError {
  std::string reason;
};

}  // namespace simulator
