// The machine command router: each MATLAB-level call offered to the command handlers in order.
#include "machine/Quarvelin_sfun.h"

#include "host/debugger.h"
#include "machine/machine_commands.h"

namespace quarvelin {

// Offers the call to the debugger's command family first, then to the machine's own commands;
// the first that takes it answers it. A call that none takes ends with "Unsuccessful command.".
void routeMachineCommand(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  using Handler = int (*)(int, host::mxArray*[], int, const host::mxArray*[]);
  static constexpr Handler kHandlers[] = {
      host::debug_api_dispatch,         handleCheckSumCommand,
      handleUnlockCommand,              handleAutoinheritanceCommand,
      handleResolvedFunctionsCommand,
  };
  for (Handler handler : kHandlers)
    if (handler(nlhs, plhs, nrhs, prhs)) return;
  host::mexErrMsgTxt("Unsuccessful command.");
}

}  // namespace quarvelin
