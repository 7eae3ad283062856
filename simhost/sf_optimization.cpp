// The host's "sf" "Private" optimization answers ("preload_infomatman_for_rtw_optimization_info",
// "rtw_optimization_info") as each test sets them, and "RegisterMachineParentedDataDwork".
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simhost/simulation_functions.h"

namespace refhost {

namespace {

// Answers the optimization commands of "sf" with what a test has stored beforehand, and keeps the
// data of each registration call. The setters near the end fill one static state, the handlers
// read it, and resetOptimization empties it. sfPrivate routes to preload or query, while the
// registration command has its own handler. A handler checks its arguments first, then records the
// call, and only then answers or raises the stored failure, so a call with bad arguments leaves no
// record but a deliberately failed one does.
struct OptimizationState {
  std::optional<SfAnswer> preload;
  std::map<std::pair<std::string, double>, SfAnswer> answers;  // (property, chart or -1)
  std::string registerFailure;
  std::vector<MachineParentedDworkCall> registrations;
};

OptimizationState& optimization() {
  static OptimizationState state;
  return state;
}

[[noreturn]] void fail(const std::string& text) { matlabError("sf:Private", text); }

// The "machineName" text of an info argument, "" when it has none.
std::string infoMachineName(const host::mxArray* info) {
  // mxGetField needs an existing element 0, so an empty struct is turned away here along with null
  // and non-struct arguments.
  if (!info || !host::mxIsStruct(info) || host::mxGetNumberOfElements(info) < 1) return "";
  const host::mxArray* name = host::mxGetField(info, 0, "machineName");
  return functions::isText(name) ? functions::textArgument(name, "machine name") : "";
}

// The default optimization information: a 1-by-1 struct naming the machine.
host::mxArray* defaultInfo(const std::string& machineName) {
  const char* field = "machineName";
  host::mxArray* info = host::mxCreateStructMatrix(1, 1, 1, &field);
  // The struct owns the new string from here on, so destroying the struct frees it as well.
  host::mxSetFieldByNumber(info, 0, 0, host::mxCreateString(machineName.c_str()));
  return info;
}

void preload(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  // The count includes "Private" and the command name, so the two machine names are prhs[2] and
  // prhs[3].
  if (nrhs < 4) fail("preload_infomatman_for_rtw_optimization_info needs two machine names.");
  SfCall call;
  call.texts = {"Private", "preload_infomatman_for_rtw_optimization_info",
                functions::textArgument(prhs[2], "machine name"),
                functions::textArgument(prhs[3], "machine name")};
  call.nlhs = nlhs;
  // Taken before the move below empties the call. Index 2 is the first machine name, and it alone
  // goes into the default answer; the second is just recorded.
  std::string machineName = call.texts[2];
  functions::recordSfCall(std::move(call));
  // A stored answer replaces the default entirely. If its kind is Missing, plhs stays unset and no
  // default is made.
  if (optimization().preload) return functions::applyAnswer(*optimization().preload, nlhs, plhs);
  functions::answerFirst(nlhs, plhs, defaultInfo(machineName));
}

void query(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  if (nrhs < 6)
    fail("rtw_optimization_info needs the info, a chart number, a chart key and a property.");
  SfCall call;
  call.texts = {"Private", "rtw_optimization_info"};
  call.infoMachineName = infoMachineName(prhs[2]);
  call.chartFileNumber = functions::scalarArgument(prhs[3], "chart file number");
  call.chartKey = functions::textArgument(prhs[4], "chart key");
  call.property = functions::textArgument(prhs[5], "property");
  call.nlhs = nlhs;
  // The look-up key is copied out here because the call is moved into the record before the
  // search.
  std::string property = call.property;
  double chart = call.chartFileNumber;
  functions::recordSfCall(std::move(call));
  auto& answers = optimization().answers;
  auto found = answers.find({property, chart});
  // An answer for the exact chart wins over the general one. With answers stored for ("p", 3) and
  // ("p", -1), chart 3 gets the first and chart 5 falls back to the second.
  if (found == answers.end()) found = answers.find({property, -1.0});
  // With neither entry present, plhs is left untouched and no error is raised.
  if (found != answers.end()) functions::applyAnswer(found->second, nlhs, plhs);
}

}  // namespace

namespace functions {

void sfPrivate(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  if (nrhs < 2) fail("sf Private needs a command.");
  std::string command = textArgument(prhs[1], "Private command");
  if (command == "preload_infomatman_for_rtw_optimization_info") return preload(nlhs, plhs, nrhs, prhs);
  if (command == "rtw_optimization_info") return query(nlhs, plhs, nrhs, prhs);
  fail("sf Private: unknown command '" + command + "'.");
}

void sfRegisterMachineParentedDataDwork(int nlhs, host::mxArray* /*plhs*/[], int nrhs,
                                        host::mxArray* prhs[]) {
  if (nrhs < 3)
    matlabError("sf:RegisterMachineParentedDataDwork",
                "RegisterMachineParentedDataDwork needs the block pointer and the data info.");
  MachineParentedDworkCall registration;
  const host::mxArray* holder = prhs[1];
  const host::mxArray* ptr =
      holder && host::mxIsStruct(holder) && host::mxGetNumberOfElements(holder) >= 1
          ? host::mxGetField(holder, 0, "ptr")
          : nullptr;
  if (!ptr)
    matlabError("sf:RegisterMachineParentedDataDwork",
                "RegisterMachineParentedDataDwork: the first argument must be a struct with a field 'ptr'.");
  registration.ptrClass = host::mxGetClassName(ptr);
  // Only a uint32 pointer is unpacked; for another class the record keeps just the class name,
  // with no words and no address.
  if (host::mxGetClassID(ptr) == host::mxUINT32_CLASS) {
    const auto* words = static_cast<const std::uint32_t*>(host::mxGetData(ptr));
    registration.ptrWords.assign(words, words + host::mxGetNumberOfElements(ptr));
    if (!registration.ptrWords.empty()) registration.address = registration.ptrWords[0];
    // The first word is the low half and the second the high half: words {16, 1} give 16 +
    // 4294967296 = 4294967312. The widening must come before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    if (registration.ptrWords.size() >= 2)
      registration.address |= std::uint64_t(registration.ptrWords[1]) << 32;
  }
  if (prhs[2]) {
    registration.varInfoClass = host::mxGetClassName(prhs[2]);
    registration.varInfoElements = host::mxGetNumberOfElements(prhs[2]);
  }
  SfCall call;
  call.texts = {"RegisterMachineParentedDataDwork"};
  call.nlhs = nlhs;
  recordSfCall(std::move(call));
  // Stored before the failure check, so a test that makes registration fail can still inspect what
  // was passed.
  optimization().registrations.push_back(std::move(registration));
  if (!optimization().registerFailure.empty())
    matlabError("sf:RegisterMachineParentedDataDwork", optimization().registerFailure);
}

void resetOptimization() { optimization() = OptimizationState{}; }

}  // namespace functions

void setPreloadAnswer(SfAnswer answer) { optimization().preload = std::move(answer); }

// Setting the same property and chart again replaces the earlier answer. A chart number of -1
// stores the answer used for charts without their own.
void setOptimizationAnswer(const std::string& property, SfAnswer answer, double chartFileNumber) {
  optimization().answers[{property, chartFileNumber}] = std::move(answer);
}

// An empty text turns the failure off again.
void setRegisterDworkFailure(const std::string& errorText) {
  optimization().registerFailure = errorText;
}

const std::vector<MachineParentedDworkCall>& machineParentedDworkCalls() {
  return optimization().registrations;
}

}  // namespace refhost
