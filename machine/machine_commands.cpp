// The machine's commands "sf_mex_unlock", "get_autoinheritance_info" and
// "get_eml_resolved_functions_info", and the command-text reader they share.
#include "machine/machine_commands.h"

#include <cstring>

#include "bridge/integer_conversion.h"
#include "charts/charts.h"
#include "machine/Quarvelin_sfun.h"

namespace quarvelin {
namespace {

constexpr std::size_t kUnlockTextSize = 20;      // 19 characters
constexpr std::size_t kInfoCommandSize = 64;     // 63 characters
constexpr std::size_t kMachineNameSize = 128;    // 127 characters
constexpr std::size_t kSpecializationSize = 64;  // 63 characters

constexpr const char* kC2Specialization = "3tn5ZQS20tf3AyB29oPFhE";
constexpr const char* kC3Specialization = "gfjKFT2jSYidbsOEhkZfkB";

// The two info commands share their first test: `command` in prhs[0] and this machine's name in
// prhs[1], both text.
bool isInfoCommandForThisMachine(int nrhs, const host::mxArray* prhs[], int needed,
                                 const char* command) {
  if (nrhs < needed || !host::mxIsChar(prhs[0]) || !host::mxIsChar(prhs[1])) return false;
  char text[kInfoCommandSize];
  readCommandText(prhs[0], text, sizeof text);
  if (std::strcmp(text, command) != 0) return false;
  char machine[kMachineNameSize];
  readCommandText(prhs[1], machine, sizeof machine);
  return std::strcmp(machine, kMachineName) == 0;
}

host::mxArray* emptyMatrix() { return host::mxCreateDoubleMatrix(0, 0, host::mxREAL); }

}  // namespace

void readCommandText(const host::mxArray* array, char* buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  host::mxGetString(array, buffer, static_cast<host::mwSize>(size));
}

// "sf_mex_unlock": unlocks the module completely, so that MATLAB may unload it. No output.
int handleUnlockCommand(int /*nlhs*/, host::mxArray* /*plhs*/[], int nrhs,
                        const host::mxArray* prhs[]) {
  if (nrhs < 1 || !host::mxIsChar(prhs[0])) return 0;
  char command[kUnlockTextSize];
  readCommandText(prhs[0], command, sizeof command);
  if (std::strcmp(command, "sf_mex_unlock") != 0) return 0;
  while (host::mexIsLocked()) host::mexUnlock();
  return 1;
}

// "get_autoinheritance_info", machine, chart number, specialization: the chart's
// auto-inheritance information in plhs[0], or an empty 0-by-0 double for a chart number or
// specialization that is not one of this machine's.
int handleAutoinheritanceCommand(int /*nlhs*/, host::mxArray* plhs[], int nrhs,
                                 const host::mxArray* prhs[]) {
  if (!isInfoCommandForThisMachine(nrhs, prhs, 4, "get_autoinheritance_info")) return 0;
  const std::uint32_t chart = toUint32(host::mxGetScalar(prhs[2]));
  char specialization[kSpecializationSize];
  readCommandText(prhs[3], specialization, sizeof specialization);
  if (chart == 2 && std::strcmp(specialization, kC2Specialization) == 0)
    plhs[0] = c2_Quarvelin_autoinheritanceInfo();
  else if (chart == 3 && std::strcmp(specialization, kC3Specialization) == 0)
    plhs[0] = c3_Quarvelin_autoinheritanceInfo();
  else
    plhs[0] = emptyMatrix();
  return 1;
}

// "get_eml_resolved_functions_info", machine, chart number: a copy of the chart's
// resolved-functions information in plhs[0] (the chart's own array is destroyed after copying),
// or an empty 0-by-0 double for another chart number.
int handleResolvedFunctionsCommand(int /*nlhs*/, host::mxArray* plhs[], int nrhs,
                                   const host::mxArray* prhs[]) {
  if (!isInfoCommandForThisMachine(nrhs, prhs, 3, "get_eml_resolved_functions_info")) return 0;
  host::mxArray* info = nullptr;
  switch (toUint32(host::mxGetScalar(prhs[2]))) {
    case 2:
      info = c2_Quarvelin_resolvedFunctionsInfo();
      break;
    case 3:
      info = c3_Quarvelin_resolvedFunctionsInfo();
      break;
    default:
      plhs[0] = emptyMatrix();
      return 1;
  }
  plhs[0] = host::mxDuplicateArray(info);
  host::mxDestroyArray(info);
  return 1;
}

}  // namespace quarvelin
