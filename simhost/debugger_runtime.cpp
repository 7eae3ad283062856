// The reference debugger run-time: the debug_ operations of host/debugger.h, the machine,
// chart and instance registry, the debugged instance with its breakpoint callback, the symbol
// scopes and the run-time checks. It reaches the module only through the doors the module
// offers the platform: the view flag, chartInstanceOfBlock, the error trap and its hooks, and
// the marshalling callbacks it was given.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>

#include "bindings/reference/reference_host.h"
#include "bridge/error_trap.h"
#include "bridge/integer_conversion.h"
#include "sfunction/sfunction.h"
#include "simhost/debugger_state.h"

namespace host {
// Receives the module's debug_ calls, updates the registry of charts, instances and data, and
// passes each kept operation through note, which stores it and may hand it to the debugged
// instance's callback. Registration must come first: it gives out the chart and instance numbers
// by which later calls find their records. A step then opens with debug_chart_call, whose numbers
// the symbol operations reuse because they carry none. All of it shares one Runtime, which
// debug_machine_terminate clears in part and resetDebugger replaces.
bool debug_observing = false;
bool debug_tracing = false;
bool debug_checking = false;
}

namespace refhost {

namespace {

using debugger::Operation;

// Filled by two separate calls, debug_data_set_compiled_info for the callbacks and
// debug_data_set_address for the address, in either order. Until both have come, readDebugData and
// writeDebugData refuse the datum.
struct DataRecord {
  int number;
  host::MarshalOut marshalOut = nullptr;
  host::MarshalIn marshalIn = nullptr;
  void* address = nullptr;
};

// The module knows a chart by machine and fileNumber; `number` is what the debugger gave out for
// that pair, and later calls use it.
struct ChartRecord {
  std::uint32_t machine, fileNumber, number;
  std::vector<std::pair<int, std::string>> dataNames;  // as described
};

// Chart and instance numbers start at 1, which leaves 0 to mean none in the debugged and current
// fields.
struct Runtime {
  int machineRegistrations = 0;
  bool machineActive = false;
  std::uint32_t machineNumber = 1;
  std::vector<ChartRecord> charts;
  std::vector<DebugInstance> instances;
  // Must grow and be cleared together with `instances`, because instanceIndex gives one index that
  // is used for both.
  std::vector<std::vector<DataRecord>> data;  // per instance, parallel to `instances`
  std::uint32_t nextChart = 1, nextInstance = 1;
  std::vector<std::pair<std::string, std::string>> hookMessages;
  std::vector<std::string> notifications;
  bool hooksInstalled = false;

  // the debugged instance
  std::uint32_t debuggedChart = 0, debuggedInstance = 0;
  std::function<void(const DebugCall&)> onOperation;
  // Set while the callback runs. Operations caused by the callback itself are still stored, but
  // not handed to it again, which would recurse.
  bool inCallback = false;
  // Overwritten by each operation handed over, so a callback that wants to keep one must copy it.
  DebugCall scratch;  // the callback's view of the current operation

  // the step being run: its instance and its symbol scopes
  std::uint32_t currentChart = 0, currentInstance = 0;
  // This vector and the two below always have equal length and never shrink during a run; `depth`
  // says how many entries are live. Entries above it keep their memory for the next push.
  std::vector<std::vector<DebugSymbol>> scopes;
  std::vector<const char* const*> scopeNames;
  std::vector<unsigned> scopeSizes;
  std::size_t depth = 0;
};

Runtime& runtime() {
  static Runtime r;
  return r;
}

// The extras of an operation beyond its numbers and text.
struct Extras {
  void* address = nullptr;
  host::MarshalOut marshalOut = nullptr;
  host::MarshalIn marshalIn = nullptr;
  host::SimBlock* block = nullptr;
};

// The switch is tested too, because after clearDebuggedInstance both numbers are 0 and would match
// a call made with 0 and 0.
bool isDebugged(std::uint32_t chart, std::uint32_t instance) {
  const Runtime& r = runtime();
  return debugger::switches().debugged && chart == r.debuggedChart &&
         instance == r.debuggedInstance;
}

// Stores the operation and, when it belongs to the debugged instance, hands it to the test's
// callback (which may raise through the trap; nothing after the call depends on it returning).
void note(const char* op, std::initializer_list<double> numbers, const char* text,
          const Extras& extras, bool ofInstance, std::uint32_t chart, std::uint32_t instance) {
  // coverage alone keeps no operation: it counts what the step's operations do themselves
  if (!debugger::keepsOperations()) return;
  // The operation only borrows the numbers and the text, which live until the caller's statement
  // ends; store copies them.
  Operation operation{op, numbers.begin(), static_cast<int>(numbers.size()), text,
                      extras.address, extras.marshalOut, extras.marshalIn, extras.block};
  debugger::store(operation);
  Runtime& r = runtime();
  // Storing comes before this test, so the recording also holds machine operations and those of
  // other instances.
  if (!ofInstance || !isDebugged(chart, instance) || r.inCallback || !r.onOperation) return;
  DebugCall& call = r.scratch;
  call.op.assign(op);
  call.numbers.assign(numbers.begin(), numbers.end());
  call.text.assign(text ? text : "");
  call.address = extras.address;
  call.marshalOut = extras.marshalOut;
  call.marshalIn = extras.marshalIn;
  call.block = extras.block;
  // The destructor clears the flag even when the callback leaves by an exception; otherwise no
  // later operation would reach the callback.
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{r.inCallback};
  r.inCallback = true;
  r.onOperation(call);
}

// An operation of the machine or of a chart as a whole.
void noteMachine(const char* op, std::initializer_list<double> numbers, const char* text = nullptr,
                 const Extras& extras = {}) {
  // The zeros are placeholders: with ofInstance false, note never compares them with the debugged
  // instance.
  note(op, numbers, text, extras, false, 0, 0);
}

// An operation of one instance.
void noteInstance(const char* op, std::uint32_t chart, std::uint32_t instance,
                  std::initializer_list<double> numbers, const char* text = nullptr,
                  const Extras& extras = {}) {
  note(op, numbers, text, extras, true, chart, instance);
}

// A linear search that gives -1 for an unregistered pair, which callers must test before indexing.
int instanceIndex(std::uint32_t chart, std::uint32_t instance) {
  const Runtime& r = runtime();
  for (std::size_t k = 0; k < r.instances.size(); ++k)
    if (r.instances[k].chart == chart && r.instances[k].instance == instance)
      return static_cast<int>(k);
  return -1;
}

// Null means an unknown instance, even with `create` set, or a datum not yet seen when `create` is
// false. The pointer lasts only until another record is added to the same instance, since the
// table may then move.
DataRecord* dataRecord(std::uint32_t chart, std::uint32_t instance, int dataNumber, bool create) {
  int index = instanceIndex(chart, instance);
  if (index < 0) return nullptr;
  auto& table = runtime().data[index];
  for (DataRecord& record : table)
    if (record.number == dataNumber) return &record;
  if (!create) return nullptr;
  table.push_back(DataRecord{dataNumber});
  return &table.back();
}

// Hook messages of both kinds share one list in order of arrival, told apart by the first string.
// A null message is kept as an empty one.
void onErrorHook(const char* message) {
  runtime().hookMessages.emplace_back("error", message ? message : "");
}

void onCallFailureHook(const char* message) {
  runtime().hookMessages.emplace_back("callFailure", message ? message : "");
}

// Tells MATLAB about a failed check of the debugged instance, lets the breakpoint run, and
// stops the simulation through the trap.
[[noreturn]] void stopForFailedCheck(std::string notification) {
  // Kept before raising, because raiseError does not return and the text would be lost.
  runtime().notifications.push_back(std::move(notification));
  quarvelin::raiseError("Simulation stopped due to out of bounds error.");
}

// A double holds integers exactly only up to 2^53, so the number serves for noting an address, not
// for turning it back into a pointer.
double addressNumber(const void* address) {
  return static_cast<double>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace

// The instance need not be registered yet: the numbers are only compared when an operation
// arrives. A second call replaces the former instance and callback.
void setDebuggedInstance(std::uint32_t chart, std::uint32_t instance,
                         std::function<void(const DebugCall&)> onOperation) {
  Runtime& r = runtime();
  r.debuggedChart = chart;
  r.debuggedInstance = instance;
  r.onOperation = std::move(onOperation);
  // Reserved here so that filling the scratch call during a step normally allocates nothing: every
  // number that can be stored fits, as does a text of up to 256 characters.
  r.scratch.numbers.reserve(debugger::kMaxNumbers);
  r.scratch.text.reserve(256);
  r.scratch.op.reserve(64);
  debugger::switches().debugged = true;
  debugger::updateObserving();
}

// Stored operations and counts stay; only the callback and the failed-check stops end.
void clearDebuggedInstance() {
  Runtime& r = runtime();
  r.onOperation = nullptr;
  r.debuggedChart = r.debuggedInstance = 0;
  debugger::switches().debugged = false;
  debugger::updateObserving();
}

void resetDebugger() {
  Runtime& r = runtime();
  // Read before the Runtime is replaced, which sets it back to false. The hooks are taken out only
  // if debug_machine_register put them in.
  bool hooks = r.hooksInstalled;
  r = Runtime{};
  if (hooks) {
    quarvelin::setErrorHook(nullptr);
    quarvelin::setCallFailureHook(nullptr);
  }
  // Has to precede the reset below, whose updateObserving would otherwise leave the host flags
  // raised for a debugged instance.
  debugger::switches().debugged = false;
  debugger::resetRecordingAndCoverage();
}

const std::vector<DebugInstance>& debugInstances() { return runtime().instances; }
int debugMachineRegistrations() { return runtime().machineRegistrations; }
bool debugMachineActive() { return runtime().machineActive; }
const std::vector<std::pair<std::string, std::string>>& debugHookMessages() {
  return runtime().hookMessages;
}
const std::vector<std::string>& debugNotifications() { return runtime().notifications; }

// Gives null when the instance or datum is unknown, or when its callback or address has not been
// set. debug_api_dispatch turns that null into an empty matrix.
host::mxArray* readDebugData(std::uint32_t chart, std::uint32_t instance, int dataNumber) {
  DataRecord* record = dataRecord(chart, instance, dataNumber, false);
  if (!record || !record->marshalOut || !record->address) return nullptr;
  // The index cannot be -1 here, since dataRecord found a record and so the instance exists.
  void* chartInstance = runtime().instances[instanceIndex(chart, instance)].chartInstance;
  std::uint8_t saved = quarvelin::getDebuggerViewFlag();
  quarvelin::setDebuggerViewFlag(1);
  // The destructor runs after the return expression has been evaluated, so marshalOut still sees
  // the flag at 1 and the earlier value comes back afterwards, also on an exception.
  struct Restore {
    std::uint8_t value;
    ~Restore() { quarvelin::setDebuggerViewFlag(value); }
  } restore{saved};
  return record->marshalOut(chartInstance, record->address);
}

// Takes `value` over even when it refuses: on false the array has been destroyed, and the caller
// must not use or free it.
bool writeDebugData(std::uint32_t chart, std::uint32_t instance, int dataNumber,
                    host::mxArray* value) {
  DataRecord* record = dataRecord(chart, instance, dataNumber, false);
  if (!record || !record->marshalIn || !record->address) {
    if (value) host::mxDestroyArray(value);
    return false;
  }
  int index = instanceIndex(chart, instance);
  void* chartInstance = runtime().instances[index].chartInstance;
  // Stays empty for a datum that debug_chart_describe_data never named. If a number was described
  // twice, the later name wins. The pointer refers to the string in the chart's record, which must
  // not change during marshalIn.
  const char* name = "";
  for (const ChartRecord& described : runtime().charts)
    if (described.number == chart)
      for (const auto& [number, text] : described.dataNames)
        if (number == dataNumber) name = text.c_str();
  std::uint8_t saved = quarvelin::getDebuggerViewFlag();
  quarvelin::setDebuggerViewFlag(1);
  struct Restore {
    std::uint8_t value;
    ~Restore() { quarvelin::setDebuggerViewFlag(value); }
  } restore{saved};
  record->marshalIn(chartInstance, value, name, record->address);
  return true;
}

// Only the depth goes to zero; the scope vectors and their capacity remain for the next push.
void debugger::forgetStepScopes() { runtime().depth = 0; }

// Gives the innermost open scope, or a shared empty list when none is open. The reference follows
// the live stack, so it should be read inside the callback and not kept past it.
const std::vector<DebugSymbol>& currentDebugSymbols() {
  static const std::vector<DebugSymbol> none;
  const Runtime& r = runtime();
  return r.depth ? r.scopes[r.depth - 1] : none;
}

// Refers to the instance named by the last debug_chart_call. After a terminate the registry is
// empty, so the result is null although the current numbers remain.
void* currentDebugChartInstance() {
  int index = instanceIndex(runtime().currentChart, runtime().currentInstance);
  return index < 0 ? nullptr : runtime().instances[index].chartInstance;
}

}  // namespace refhost

namespace host {

using refhost::Extras;
using refhost::noteInstance;
using refhost::noteMachine;
using refhost::runtime;

// --- machine
std::uint32_t debug_machine_register(const char* machineName, const char* targetName, int isLibrary,
                                     int chartCount, int eventCount, int dataCount,
                                     int exportedFunctionCount) {
  // The machine number stays 1 however often a machine registers; only machineRegistrations tells
  // the calls apart.
  auto& r = runtime();
  ++r.machineRegistrations;
  r.machineActive = true;
  quarvelin::setErrorHook(&refhost::onErrorHook);
  quarvelin::setCallFailureHook(&refhost::onCallFailureHook);
  r.hooksInstalled = true;
  // Both names travel as one text with a space between them, so "m" and "t" are noted as "m t"; a
  // null name leaves its side empty.
  std::string text = std::string(machineName ? machineName : "") + " " + (targetName ? targetName : "");
  noteMachine("machine_register",
              {double(isLibrary), double(chartCount), double(eventCount), double(dataCount),
               double(exportedFunctionCount)},
              text.c_str());
  return r.machineNumber;
}

void debug_machine_set_event_base(std::uint32_t machine, int eventBase, int localEventBase) {
  noteMachine("machine_set_event_base",
              {double(machine), double(eventBase), double(localEventBase)});
}

void debug_machine_set_data_base(std::uint32_t machine, int dataBase) {
  noteMachine("machine_set_data_base", {double(machine), double(dataBase)});
}

void debug_machine_terminate() {
  // The registration count, the hooks, the messages and the choice of debugged instance outlast
  // the terminate.
  auto& r = runtime();
  noteMachine("machine_terminate", {});
  // a terminated machine forgets its charts and instances: the next simulation registers anew
  r.machineActive = false;
  r.charts.clear();
  r.instances.clear();
  r.data.clear();
  // Restarting at 1 means that a next simulation registering in the same order gets the same
  // numbers, so a debugged instance chosen earlier matches again.
  r.nextChart = r.nextInstance = 1;
  r.depth = 0;
}

// Returns 1 when the call was meant for the debugger and plhs[0] is set, and 0 when the caller
// should go on with its own handling. Every call is noted, including those answered with 0.
int debug_api_dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  char command[32] = "";
  bool isText = nrhs >= 1 && prhs && prhs[0] && mxIsChar(prhs[0]);
  // A longer command is cut to 31 characters, which cannot equal the 12-character command tested
  // below.
  if (isText) mxGetString(prhs[0], command, sizeof command);
  noteMachine("api_dispatch", {double(nlhs), double(nrhs)}, command);
  if (!isText || std::string(command) != "sf_debug_api") return 0;
  std::string second;
  if (nrhs >= 2 && prhs[1] && mxIsChar(prhs[1])) {
    char* text = mxArrayToString(prhs[1]);
    // a char array that cannot be copied means the memory ran out: the call ends as MATLAB's
    if (!text) mexErrMsgTxt(refhost::kOutOfMemoryMessage);
    second = text;
    mxFree(text);
  }
  // "get_data", chart, instance, data number: the datum's value as the debugger shows it
  if (second == "get_data" && nrhs >= 5) {
    // the numbers by the module's one conversion rule: any double is a valid argument
    mxArray* value = refhost::readDebugData(quarvelin::toUint32(mxGetScalar(prhs[2])),
                                            quarvelin::toUint32(mxGetScalar(prhs[3])),
                                            quarvelin::toInt32(mxGetScalar(prhs[4])));
    // A datum that cannot be read still gives an output, a 0-by-0 matrix, so the call counts as
    // handled.
    plhs[0] = value ? value : mxCreateDoubleMatrix(0, 0, mxREAL);
    return 1;
  }
  // Reached by any other second argument, and by "get_data" with fewer than five arguments, which
  // returns the text "sf_debug_api: get_data".
  plhs[0] = mxCreateString(("sf_debug_api: " + second).c_str());
  return 1;
}

// --- chart and instance registration
int debug_chart_instance_register(std::uint32_t machine, std::uint32_t chartFileNumber,
                                  int stateCount, int transitionCount, int dataCount,
                                  int eventCount, int junctionCount, int functionCount,
                                  int truthTableCount, int atomicSubchartCount,
                                  std::uint32_t* chartNumber, std::uint32_t* instanceNumber,
                                  const char* path, SimBlock* block) {
  // Returns whether the chart was known, not the instance. Two blocks of one chart get chart 1
  // with instance 1 (result 0), then chart 1 with instance 2 (result 1). Instances are numbered
  // across charts, so a block of a second chart gets chart 2 with instance 3.
  auto& r = runtime();
  int known = 0;
  std::uint32_t chart = 0;
  for (const refhost::ChartRecord& record : r.charts)
    if (record.machine == machine && record.fileNumber == chartFileNumber) {
      known = 1;
      chart = record.number;
    }
  if (!known) {
    chart = r.nextChart++;
    r.charts.push_back({machine, chartFileNumber, chart, {}});
  }
  std::uint32_t instance = 0;
  // A block that registers again keeps its instance and its data records. A null block never
  // matches, so each such call makes a new instance.
  for (const refhost::DebugInstance& existing : r.instances)
    if (existing.chart == chart && existing.block == block && block) instance = existing.instance;
  if (!instance) {
    instance = r.nextInstance++;
    // The chart instance is asked for once, here, and the stored pointer is what readDebugData and
    // writeDebugData later pass to the marshalling callbacks.
    r.instances.push_back({machine, chartFileNumber, chart, instance, path ? path : "", block,
                           block ? quarvelin::chartInstanceOfBlock(block) : nullptr});
    r.data.emplace_back();
  }
  // Written before the operation is noted, because the callback may raise and the code after it
  // would not run.
  if (chartNumber) *chartNumber = chart;
  if (instanceNumber) *instanceNumber = instance;
  Extras extras;
  extras.block = block;
  noteInstance(
      "chart_instance_register", chart, instance,
      {double(machine), double(chartFileNumber), double(stateCount), double(transitionCount),
       double(dataCount), double(eventCount), double(junctionCount), double(functionCount),
       double(truthTableCount), double(atomicSubchartCount), double(chart), double(instance)},
      path, extras);
  return known;
}

void debug_instance_reset(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance) {
  noteInstance("instance_reset", chart, instance, {double(machine), double(chart), double(instance)});
}

void debug_chart_set_info_a(std::uint32_t machine, std::uint32_t chart, int isMatlabFunction) {
  noteMachine("chart_set_info_a", {double(machine), double(chart), double(isMatlabFunction)});
}

void debug_chart_set_info_b(std::uint32_t machine, std::uint32_t chart, int exportsFunctions,
                            int executesAtInitialization, int superStepping) {
  noteMachine("chart_set_info_b", {double(machine), double(chart), double(exportsFunctions),
                                   double(executesAtInitialization), double(superStepping)});
}

void debug_chart_describe_data(std::uint32_t machine, std::uint32_t chart, int dataNumber,
                               int scope, int inputFlag, int outputFlag, const char* name) {
  // Names are appended without looking for an earlier one of the same number.
  for (refhost::ChartRecord& record : runtime().charts)
    if (record.machine == machine && record.number == chart)
      record.dataNames.emplace_back(dataNumber, name ? name : "");
  noteMachine("chart_describe_data",
              {double(machine), double(chart), double(dataNumber), double(scope), double(inputFlag),
               double(outputFlag)},
              name);
}

void debug_chart_set_info_pair(std::uint32_t machine, std::uint32_t chart, int sourceNumber,
                               int destinationNumber, int linkKind) {
  noteMachine("chart_set_info_pair", {double(machine), double(chart), double(sourceNumber),
                                      double(destinationNumber), double(linkKind)});
}

void debug_chart_set_info_list(std::uint32_t machine, std::uint32_t chart, int listLength) {
  noteMachine("chart_set_info_list", {double(machine), double(chart), double(listLength)});
}

void debug_chart_set_info_c(std::uint32_t machine, std::uint32_t chart, int substateCount) {
  noteMachine("chart_set_info_c", {double(machine), double(chart), double(substateCount)});
}

// The announced sizes here and in the cover_init operations below are only noted. The coverage
// counts do not depend on them: countLine and countDecision create entries as steps report.
void debug_cover_init_chart(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int substateCount, int decisionCount, int conditionCount,
                            int mcdcCount) {
  noteInstance("cover_init_chart", chart, instance,
               {double(machine), double(chart), double(instance), double(substateCount),
                double(decisionCount), double(conditionCount), double(mcdcCount)});
}

void debug_cover_init_state(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int stateNumber, int substateCount, int decisionCount,
                            int conditionCount, int entryCount, int duringCount, int exitCount,
                            int onEventCount) {
  noteInstance("cover_init_state", chart, instance,
               {double(machine), double(chart), double(instance), double(stateNumber),
                double(substateCount), double(decisionCount), double(conditionCount),
                double(entryCount), double(duringCount), double(exitCount), double(onEventCount)});
}

void debug_cover_init_transition(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                 int transitionNumber, int triggerCount, int guardCount,
                                 int conditionCount, int actionCount, int mcdcCount) {
  noteInstance("cover_init_transition", chart, instance,
               {double(machine), double(chart), double(instance), double(transitionNumber),
                double(triggerCount), double(guardCount), double(conditionCount),
                double(actionCount), double(mcdcCount)});
}

void debug_cover_init_script(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int scriptNumber, int functionCount, int ifCount, int conditionCount,
                             int mcdcCount, int switchCount, int forCount, int whileCount,
                             int saturationCount, int testObjectiveCount, int relationalCount) {
  noteInstance("cover_init_script", chart, instance,
               {double(machine), double(chart), double(instance), double(scriptNumber),
                double(functionCount), double(ifCount), double(conditionCount), double(mcdcCount),
                double(switchCount), double(forCount), double(whileCount), double(saturationCount),
                double(testObjectiveCount), double(relationalCount)});
}

void debug_cover_init_script_function(std::uint32_t machine, std::uint32_t chart,
                                      std::uint32_t instance, int scriptNumber, int functionNumber,
                                      const char* name, int startOffset, int bodyOffset,
                                      int endOffset) {
  noteInstance("cover_init_script_function", chart, instance,
               {double(machine), double(chart), double(instance), double(scriptNumber),
                double(functionNumber), double(startOffset), double(bodyOffset), double(endOffset)},
               name);
}

void debug_cover_init_script_if(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                int scriptNumber, int decisionNumber, int ifNumber, int offset1,
                                int offset2, int offset3, int offset4) {
  noteInstance("cover_init_script_if", chart, instance,
               {double(machine), double(chart), double(instance), double(scriptNumber),
                double(decisionNumber), double(ifNumber), double(offset1), double(offset2),
                double(offset3), double(offset4)});
}

void debug_instance_set_script_info(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, int scriptNumber, int functionNumber,
                                    int isExternal, int isMatlabFunction, int isTruthTable) {
  noteInstance(
      "instance_set_script_info", chart, instance,
      {double(machine), double(chart), double(instance), double(scriptNumber),
       double(functionNumber), double(isExternal), double(isMatlabFunction), double(isTruthTable)});
}

// Goes through noteMachine, so it is stored but never handed to the debugged instance's callback,
// as with the other chart_ descriptions.
void debug_chart_set_transition_info(std::uint32_t machine, std::uint32_t chart,
                                     int transitionNumber, int sourceState, int destinationState,
                                     int triggerStart, int triggerEnd, int guardStart, int guardEnd,
                                     int isDefault, int conditionActionStart,
                                     int conditionActionEnd, int transitionActionStart,
                                     int transitionActionEnd, int isInner) {
  noteMachine("chart_set_transition_info",
              {double(machine), double(chart), double(transitionNumber), double(sourceState),
               double(destinationState), double(triggerStart), double(triggerEnd),
               double(guardStart), double(guardEnd), double(isDefault),
               double(conditionActionStart), double(conditionActionEnd),
               double(transitionActionStart), double(transitionActionEnd), double(isInner)});
}

void debug_data_set_compiled_info(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, int dataNumber, int dataType,
                                  int dimCount, const std::uint32_t* dims, int isComplex,
                                  int isFixedPoint, int fixedExponent, double bias, double slope,
                                  int isSigned, int wordLength, MarshalOut marshalOut,
                                  MarshalIn marshalIn) {
  // For an unregistered instance no record is made, yet the operation is still noted.
  if (refhost::DataRecord* record = refhost::dataRecord(chart, instance, dataNumber, true)) {
    record->marshalOut = marshalOut;
    record->marshalIn = marshalIn;
  }
  // Only two dimensions are noted. For dims 2, 3, 4 the numbers hold count 3, then 2 and 3; the
  // third size is left out. A null dims gives zeros whatever the count.
  double dim0 = dimCount >= 1 && dims ? double(dims[0]) : 0;
  double dim1 = dimCount >= 2 && dims ? double(dims[1]) : 0;
  Extras extras;
  extras.marshalOut = marshalOut;
  extras.marshalIn = marshalIn;
  // numbers: machine, chart, instance, data number, dataType, dimension count, the first two
  // dimensions (0 when absent), isComplex, isFixedPoint, fixedExponent, bias, slope, isSigned,
  // wordLength
  noteInstance(
      "data_set_compiled_info", chart, instance,
      {double(machine), double(chart), double(instance), double(dataNumber), double(dataType),
       double(dimCount), dim0, dim1, double(isComplex), double(isFixedPoint), double(fixedExponent),
       bias, slope, double(isSigned), double(wordLength)},
      nullptr, extras);
}

void debug_data_set_address(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int dataNumber, void* address, void* none) {
  // A later call replaces the address, so reads and writes follow the last one given. The record
  // is created if the compiled info has not come yet.
  if (refhost::DataRecord* record = refhost::dataRecord(chart, instance, dataNumber, true))
    record->address = address;
  Extras extras;
  extras.address = address;
  noteInstance("data_set_address", chart, instance,
               {double(machine), double(chart), double(instance), double(dataNumber),
                none ? refhost::addressNumber(none) : 0.0},
               nullptr, extras);
}

// --- the operations of a chart step
namespace bound {

void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                      int objectKind, int callDepth, int tag, int chartObject, int event,
                      int stateNumber, int transitionNumber, double time, int isScriptCall) {
  auto& r = runtime();
  // Set before the operation is noted, so that a callback on chart_call already gets the right
  // instance from currentDebugChartInstance.
  r.currentChart = chart;
  r.currentInstance = instance;
  noteInstance("chart_call", chart, instance,
               {double(machine), double(chart), double(instance), double(objectKind),
                double(callDepth), double(tag), double(chartObject), double(event),
                double(stateNumber), double(transitionNumber), time, double(isScriptCall)});
}

// Hands the value back unchanged, so the module can place the call inside an expression.
double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int dataNumber, double value) {
  noteInstance("observe_data_value", chart, instance,
               {double(machine), double(chart), double(instance), double(dataNumber), value});
  return value;
}

void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                   std::uint32_t instance) {
  noteInstance("check_state_consistency", chart, instance,
               {double(machine), double(chart), double(instance)});
}

void debug_symbol_scope_push(int scopeNumber, unsigned symbolCount, unsigned capacity,
                             const char* const* names, std::int32_t* indexMap) {
  auto& r = runtime();
  // Grows the three vectors only when the nesting is deeper than ever before. After push, push,
  // pop the depth is 1 and the size 2, so the next push reuses the second entry.
  if (r.depth == r.scopes.size()) {
    r.scopes.emplace_back();
    r.scopes.back().reserve(64);
    r.scopeNames.push_back(nullptr);
    r.scopeSizes.push_back(0);
  }
  r.scopes[r.depth].clear();
  // The name table is kept by reference, not copied, and must stay valid while the scope is open.
  r.scopeNames[r.depth] = names;
  r.scopeSizes[r.depth] = symbolCount;
  // Raised before noting, so the callback on symbol_scope_push sees the new scope, still empty.
  ++r.depth;
  // Symbol k maps to index k, up to the smaller of the two limits: 3 symbols with capacity 2 write
  // 0 and 1 and leave the rest alone.
  if (indexMap)
    for (unsigned k = 0; k < symbolCount && k < capacity; ++k) indexMap[k] = static_cast<std::int32_t>(k);
  noteInstance("symbol_scope_push", r.currentChart, r.currentInstance,
               {double(scopeNumber), double(symbolCount), double(capacity)});
}

namespace {
// The symbol goes into the current scope only while something keeps operations: only a
// debugged instance's breakpoint asks for the scope, and coverage alone keeps nothing.
void addSymbol(const char* op, void* address, int index, MarshalOut marshalOut,
               MarshalIn marshalIn) {
  if (!refhost::debugger::keepsOperations()) return;
  auto& r = runtime();
  const char* name = "";
  if (r.depth) {
    std::size_t top = r.depth - 1;
    // The sign is tested before the cast, since a negative index would become a large unsigned
    // one. An index outside the scope's names, or a missing name, leaves the name empty, and the
    // symbol is added all the same.
    if (index >= 0 && static_cast<unsigned>(index) < r.scopeSizes[top] && r.scopeNames[top] &&
        r.scopeNames[top][index])
      name = r.scopeNames[top][index];
    // Added before the operation is noted, so a breakpoint on this symbol already finds it in
    // currentDebugSymbols. With no scope open it is noted but kept nowhere.
    r.scopes[top].push_back({name, index, address, marshalOut, marshalIn});
  }
  Extras extras;
  extras.address = address;
  extras.marshalOut = marshalOut;
  extras.marshalIn = marshalIn;
  noteInstance(op, r.currentChart, r.currentInstance, {double(index)}, name, extras);
}
}  // namespace

void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn) {
  addSymbol("symbol_add", address, index, marshalOut, marshalIn);
}

// The null marshalIn is what marks the symbol as having no way to write a value back.
void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut) {
  addSymbol("symbol_add_read_only", address, index, marshalOut, nullptr);
}

void debug_symbol_scope_pop() {
  auto& r = runtime();
  // A pop with no open scope is ignored, as can happen after forgetStepScopes has dropped the
  // scopes in the middle of a step. On the callback for the pop, the enclosing scope is already
  // current.
  if (r.depth) --r.depth;
  noteInstance("symbol_scope_pop", r.currentChart, r.currentInstance, {});
}

int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                int decisionKind, int decisionNumber, int coverageEnabled,
                                int conditionNumber, int value) {
  // Counted before noting, so the outcome is in even if the callback raises. Both counters are
  // keyed by decisionKind; decisionNumber is only noted.
  refhost::debugger::countDecision(chart, decisionKind, value);
  refhost::debugger::tallyDecision(chart, decisionKind, value);
  noteInstance(
      "cover_script_decision", chart, instance,
      {double(machine), double(chart), double(instance), double(decisionKind),
       double(decisionNumber), double(coverageEnabled), double(conditionNumber), double(value)});
  return value;
}

void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                       int scriptNumber, int event, int line, double time, int stepKind) {
  // Counts by chart and line alone: instances of one chart add to the same count, and so do equal
  // line numbers of different scripts.
  refhost::debugger::countLine(chart, line);
  noteInstance("script_line", chart, instance,
               {double(machine), double(chart), double(instance), double(scriptNumber),
                double(event), double(line), time, double(stepKind)});
}

double debug_integer_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                           const char* name, double value) {
  // note makes the same test; asking first spares building the arguments when nothing is kept.
  if (refhost::debugger::keepsOperations())
    noteInstance("integer_check", chart, instance,
                 {double(machine), double(chart), double(instance), value}, name);
  double truncated = std::trunc(value);
  // The value must also fit a 32-bit integer: 3e9 has no fraction but exceeds 2147483647, so it
  // fails, as do NaN and the infinities.
  bool integral = std::isfinite(value) && truncated == value &&
                  value >= double(std::numeric_limits<std::int32_t>::min()) &&
                  value <= double(std::numeric_limits<std::int32_t>::max());
  // Only the debugged instance stops. For another one 2.5 simply comes back as 2, and a NaN comes
  // back as NaN.
  if (!integral && refhost::isDebugged(chart, instance)) {
    char text[256];
    std::snprintf(text, sizeof text, "Value %.17g of '%s' is not an integer index.", value,
                  name ? name : "");
    refhost::stopForFailedCheck(text);
  }
  return truncated;
}

int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             const char* name, int index, int low, int high, int dimension,
                             int zeroBased) {
  if (refhost::debugger::keepsOperations())
    noteInstance("array_bounds_check", chart, instance,
                 {double(machine), double(chart), double(instance), double(index), double(low),
                  double(high), double(dimension), double(zeroBased)},
                 name);
  // Both bounds are inclusive: with low 1 and high 3, index 3 passes and 4 fails. The test does
  // not use zeroBased, so the caller's bounds must already be in the index's own base. Outside the
  // debugged instance the index is returned unchanged.
  if ((index < low || index > high) && refhost::isDebugged(chart, instance)) {
    // snprintf cuts the message to 255 characters, so a very long name loses its end.
    char text[256];
    std::snprintf(text, sizeof text,
                  "Index %d is out of bounds [%d..%d] in dimension %d of '%s'.", index, low, high,
                  dimension, name ? name : "");
    refhost::stopForFailedCheck(text);
  }
  return index;
}

}  // namespace bound

}  // namespace host
