// The module entry: tells Simulink block-method calls from MATLAB-level commands and routes each.
#include "gateway/simulink.h"

#include <climits>
#include <cmath>

#include "bridge/error_trap.h"
#include "bridge/integer_conversion.h"
#include "charts/charts.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

// A flag that no Simulink method has: the dispatch refuses it as an invalid flag.
constexpr int kInvalidFlag = 0;

// The method flag: the first element of prhs[3], truncated toward zero. A value outside the
// int range (or one that is not a number) is an invalid flag rather than a wrapped one.
int readMethodFlag(int nrhs, const host::mxArray* prhs[]) {
  if (nrhs < 4 || prhs == nullptr || prhs[3] == nullptr) return kInvalidFlag;
  double value = host::mxGetScalar(prhs[3]);
  if (!std::isfinite(value)) return kInvalidFlag;
  double truncated = std::trunc(value);
  if (truncated < static_cast<double>(INT_MIN) || truncated > static_cast<double>(INT_MAX))
    return kInvalidFlag;
  return toInt32(truncated);
}

// One call of either protocol, with the trap state of this call already fresh.
void routeCall(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  if (nlhs < 0) {
    // the block arrives in plhs[1]; without one there is nothing to run a method on
    if (plhs == nullptr || plhs[1] == nullptr) return;
    auto* block = reinterpret_cast<host::SimBlock*>(plhs[1]);
    int flag = readMethodFlag(nrhs, prhs);
    if (flag == 111) installMethods(block);
    dispatchSimulinkMethod(block, flag);
    return;
  }
  routeMachineCommand(nlhs, plhs, nrhs, prhs);
}

}  // namespace

// Puts every subsystem's module-wide state back as at load.
void resetModuleForLoad() {
  resetErrorTrapForLoad();
  resetMachineForLoad();
  resetSfunctionForLoad();
  resetChartsForLoad();
}

}  // namespace quarvelin

// The module's only entry. Each call starts with no landing point armed and an empty message
// buffer and puts the trap state it found back on the way out (also when a host's own error
// passes through). A landing that reaches the entry ends the call with the message it carries.
extern "C" void mexFunction(int nlhs, host::mxArray* plhs[], int nrhs, const host::mxArray* prhs[]) {
  quarvelin::TrapStateScope trapState;
  try {
    quarvelin::routeCall(nlhs, plhs, nrhs, prhs);
  } catch (const quarvelin::TrapLanding&) {
    quarvelin::leaveWithError(nullptr);
  }
}
