// Octave's errors as the Octave binding raises them.
#pragma once

namespace host::octave {

// Ends the running MEX call (or MATLAB-language function) with an Octave error whose message
// is exactly `text` and whose identifier is `identifier` (null or empty: none), whatever the
// trap flag says.
[[noreturn]] void raiseError(const char* identifier, const char* text);

}  // namespace host::octave
