// The simulation host's controls that its block and debugger use, on GNU Octave: the block
// driver's MEX call of the module, MATLAB errors, and the functions called by name, which on
// Octave are Octave's own (the MATLAB-language files of bindings/octave/functions/), never C++
// registrations.
#include <exception>
#include <string>

#include "bindings/octave/octave_errors.h"
#include "bindings/reference/reference_host.h"
#include "gateway/simulink.h"
#include "host/matrix.h"

namespace refhost {

// Calls the module's entry as one MEX call of the host. Octave's own error (an exception
// derived from std::exception, thrown by "error" and by every untrapped failure) ends the
// call and becomes the outcome; the host catches it here, where Simulink would, never inside
// the module. Octave reclaims what a call leaves when the Octave-level call ends, so nothing
// is counted as reclaimed here.
CallOutcome callMexFunction(int nlhs, host::mxArray* plhs[], int nrhs,
                            const host::mxArray* prhs[]) {
  CallOutcome outcome;
  try {
    mexFunction(nlhs, plhs, nrhs, prhs);
  } catch (const std::exception& error) {
    outcome.failed = true;
    outcome.error = error.what();
  }
  return outcome;
}

// Ends the running function with Octave's error, under `identifier`.
void matlabError(const std::string& identifier, const std::string& text) {
  host::octave::raiseError(identifier.c_str(), text.c_str());
}

// The C++ versions of the host's functions are not installed on Octave: the functions called
// by name are Octave's.
void registerFunction(const std::string&, MatlabFunction) {}

// Whether Octave knows a function of that name (its "exist" answers 2, 3, 5 or 103).
bool isFunctionRegistered(const std::string& name) {
  host::mxArray* argument = host::mxCreateString(name.c_str());
  host::mxArray* answer = nullptr;
  const int status = host::mexCallMATLAB(1, &answer, 1, &argument, "exist");
  host::mxDestroyArray(argument);
  if (status != 0 || answer == nullptr) return false;
  const double kind = host::mxGetScalar(answer);
  host::mxDestroyArray(answer);
  return kind == 2 || kind == 3 || kind == 5 || kind == 103;
}

}  // namespace refhost
