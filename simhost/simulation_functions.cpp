// The registration of "sfprivate" and "sf" with the host, the "sf" router, the argument
// readers both functions share, and the record of "sf" calls.
#include <utility>

#include "bindings/reference/reference_host.h"
#include "simhost/simulation_functions.h"

namespace refhost {

namespace functions {

namespace {

// Connects "sfprivate" and "sf" to the host and holds what their handlers have in common. A call
// of "sf" goes through the router to a handler, which reads its arguments with textArgument and
// scalarArgument, logs itself with recordSfCall, and answers through answerFirst or applyAnswer.
// The sf... builders at the end make the answers that a test stores in advance. One reset clears
// the log and the state of every handler group.
std::vector<SfCall>& sfCallRecord() {
  static std::vector<SfCall> calls;
  return calls;
}

// "sf": routes by its first argument.
void sf(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  if (nrhs < 1 || !isText(prhs[0])) matlabError("sf:command", "sf: the first argument must be a command text.");
  std::string command = textArgument(prhs[0], "command");
  // Handlers receive the full argument list, so the command text is still prhs[0] and their own
  // arguments start at prhs[1].
  if (command == "mxDecode") return sfDecode(nlhs, plhs, nrhs, prhs);
  if (command == "Private") return sfPrivate(nlhs, plhs, nrhs, prhs);
  if (command == "RegisterMachineParentedDataDwork")
    return sfRegisterMachineParentedDataDwork(nlhs, plhs, nrhs, prhs);
  matlabError("sf:command", "sf: unknown command '" + command + "'.");
}

}  // namespace

bool isText(const host::mxArray* array) { return array && host::mxIsChar(array); }

std::string textArgument(const host::mxArray* array, const char* what) {
  if (!isText(array)) matlabError("sf:argument", std::string("The ") + what + " must be text.");
  char* text = host::mxArrayToString(array);
  // a char array that cannot be copied means the memory ran out: MATLAB's own error
  if (!text) matlabError("MATLAB:nomem", kOutOfMemoryMessage);
  // Copied into a string first, because the buffer from mxArrayToString must be released with
  // mxFree.
  std::string result(text);
  host::mxFree(text);
  return result;
}

double scalarArgument(const host::mxArray* array, const char* what) {
  // Logical is tested separately since mxIsNumeric is false for it. Complex values are refused
  // because mxGetScalar would silently drop the imaginary part, and empty arrays fail the element
  // count.
  if (!array || !(host::mxIsNumeric(array) || host::mxIsLogical(array)) ||
      host::mxIsComplex(array) || host::mxGetNumberOfElements(array) != 1)
    matlabError("sf:argument", std::string("The ") + what + " must be a real scalar.");
  return host::mxGetScalar(array);
}

void answerFirst(int nlhs, host::mxArray* plhs[], host::mxArray* answer) {
  if (nlhs >= 1) plhs[0] = answer;
  else if (answer) host::mxDestroyArray(answer);
}

void applyAnswer(const SfAnswer& answer, int nlhs, host::mxArray* plhs[]) {
  switch (answer.kind) {
    case SfAnswer::Kind::Value:
      // make runs once per answer, so each call hands out an array of its own. A Value without a
      // maker leaves plhs unset.
      if (answer.make) answerFirst(nlhs, plhs, answer.make());
      return;
    case SfAnswer::Kind::Failure:
      // No break is needed: matlabError does not return.
      matlabError("sf:failure", answer.error);
    case SfAnswer::Kind::Missing:
      return;
  }
}

void recordSfCall(SfCall call) { sfCallRecord().push_back(std::move(call)); }

}  // namespace functions

void registerSimulationFunctions() {
  registerFunction("sfprivate", &functions::sfprivate);
  registerFunction("sf", &functions::sf);
}

const std::vector<SfCall>& sfCalls() { return functions::sfCallRecord(); }

// Clears records and stored answers but leaves both functions registered.
void resetSimulationFunctionAnswers() {
  functions::sfCallRecord().clear();
  functions::resetSfprivate();
  functions::resetDecode();
  functions::resetOptimization();
}

// The maker is only stored here and runs when a call is answered, so whatever it captures must
// still be valid then.
SfAnswer sfValue(std::function<host::mxArray*()> make) {
  SfAnswer answer;
  answer.kind = SfAnswer::Kind::Value;
  answer.make = std::move(make);
  return answer;
}

SfAnswer sfNumbers(std::vector<double> values) {
  // The values are captured by copy, as the answer outlives this call. {1, 2, 3} becomes a 1-by-3
  // row, an empty list a 0-by-0 matrix.
  return sfValue([values] {
    if (values.empty()) return host::mxCreateDoubleMatrix(0, 0, host::mxREAL);
    host::mxArray* row = host::mxCreateDoubleMatrix(1, values.size(), host::mxREAL);
    double* data = host::mxGetPr(row);
    for (std::size_t k = 0; k < values.size(); ++k) data[k] = values[k];
    return row;
  });
}

SfAnswer sfFailure(std::string text) {
  SfAnswer answer;
  answer.kind = SfAnswer::Kind::Failure;
  answer.error = std::move(text);
  return answer;
}

SfAnswer sfMissing() { return SfAnswer{}; }

}  // namespace refhost
