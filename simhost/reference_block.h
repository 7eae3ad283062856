// The reference host's Simulink block (SimBlock) and the driver that calls the module for it
// as Simulink does; the reference debugger run-time's controls; and the controls of the host's
// MATLAB functions "sfprivate" and "sf".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/debugger.h"
#include "host/simblock.h"

namespace refhost {

// How a test or the simulator configures one block. Everything the host answers comes from here.
struct BlockConfig {
  std::string sfunctionName = "Quarvelin_sfun";
  std::string path = "Quarvelin/Chart";
  std::string machineName = "Quarvelin";  // what "sfprivate" answers for this block
  double chartFileNumber = 2;
  std::string specialization = "3tn5ZQS20tf3AyB29oPFhE";
  double handle = 1.0;                  // blockHandle(), service 21; distinct per live block
  std::vector<int> inputWidths = {4, 1, 1};
  std::vector<int> outputWidths = {1, 4};  // output port 0 is not a data output
  std::vector<bool> inputHasSignal;        // empty: every input has one
  std::vector<bool> outputHasSignal;       // empty: every output has one
  std::vector<bool> inputDirectFeedThrough;  // empty: every input has direct feed-through
  double sampleTime = -1;                  // -1 inherited, 0 continuous
  int runMode = 0;                         // 2 with buildKind 1, 3 or 4: code generation; 3: external mode
  int buildKind = 0;
  bool hostServiceEntry = true;
  bool dworkInfo = true;
  bool rtwWriterEntry = true;
  std::uint32_t hostFlags = 0;
  int instanceSupportWord = 0;
  unsigned simStateCompliance = 3;  // the 4-bit field in bits 4..7 of blockFlags
  bool portMethodsTakeDimensions = false;  // blockFlags bit 0

  // answers of the host services by code (absent: 0; service 101 answers the identifier)
  std::map<int, int> serviceAnswers;
  // the type registry: service 101's answers by type name (absent: the pair keeps its preset)
  std::map<std::string, int> serviceTypeIds;
  // lookupTypeId's answers by name (absent: -10); a registration adds its name here
  std::map<std::string, int> knownTypeIds;
  bool typeRegistry = true;         // false: lookup, registration and size answer -10
  bool typeRegistrationFails = false;  // registerTypeName answers -10
  bool typeSizeFails = false;       // setTypeSize answers -10
  int firstRegisteredTypeId = 20;   // identifiers handed out by registerTypeName, counting up
  int fixedPointTypeId = 30;        // what the fixed-point registration answers
  int rtwWriterAnswer = 1;          // what the RTW writer entry answers
};

// One host service request as the block received it.
// The host's records of what the module asked for (service requests per block, "sfprivate"
// calls) keep their first kRecordCapacity entries; later ones are counted, not kept, so that a
// long life of a block (a parameter update per step) stays bounded.
inline constexpr std::size_t kRecordCapacity = 1 << 14;

struct ServiceRequest {
  int code;
  int value;
  // what the pointer carried, rendered as text: 32 "dialogIndex=I runTimeIndex=R name=N
  // dataTypeId=T", 101 the type name, 197 the byte in decimal, 152 the array's class name
  // ("null" for none), any other non-null pointer "pointer", and "" when there is none
  std::string detail;
};

// One work vector as the module left it on the block.
struct DWorkRecord {
  int width = 0;
  int dataTypeId = 0;
  bool complex = false;
  char* name = nullptr;  // the module's text (it frees it); the block only keeps the pointer
  bool upload = false;
  int resolve = 0;
  int bitWidth = 0;
};

// One call of the fixed-point registration.
struct FixedPointRegistration {
  int isSigned, wordLength;
  double slope;
  int exponent;
  double bias;
  int obeyDataTypeOverride;
};

struct BlockState;

class Block {
 public:
  explicit Block(BlockConfig config = {});
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  host::SimBlock* sim();      // the record handed to the module
  host::SimBlock* rootSim();  // the model-level record (rootBlock of sim())
  BlockConfig& config();

  // signals (the block owns their storage)
  std::vector<double>& input(int port);
  std::vector<double>& output(int port);
  // dialog parameters: the block owns them (persistent arrays); a set replaces the old one
  void setDialogParameters(std::vector<host::mxArray*> parameters);
  void setDialogParameter(int index, host::mxArray* parameter);
  void setRunTimeParameterNeedsUpdate(int index, bool needsUpdate);
  int runTimeParameterCount() const;  // as service 0 set it

  // time as the host marks it for the next call
  void setTime(double currentTime, double stepStartTime, bool majorTimeStep);
  // the arguments of the next port method (methodPortIndex is also an outputs call's task)
  void setPortMethodArguments(int port, int value, std::vector<int> dimensions = {},
                              double period = 0, double offset = 0);

  // what the module did to the block
  const std::string& errorStatus() const;  // copied when a mexFunction call returns
  std::string currentErrorStatus() const;  // the root block's status as it stands now
  void clearErrorStatus();
  bool fatalErrorFlag() const;
  const std::vector<ServiceRequest>& serviceRequests() const;
  std::size_t serviceRequestsDropped() const;  // beyond kRecordCapacity
  void clearServiceRequests();
  std::uint32_t checksum(int k) const;
  std::uint32_t options() const;
  std::uint32_t blockFlags() const;
  void setBlockFlags(std::uint32_t value);
  std::uint32_t hostFlags() const;      // of sim()
  std::uint32_t rootHostFlags() const;  // of rootSim()
  host::mxArray* simStateSlot() const;
  void setSimStateSlot(host::mxArray* state);  // the slot takes the array over
  void* userData() const;
  host::BlockMethods& methods();
  unsigned inputOptimFlags(int port) const;
  unsigned outputOptimFlags(int port) const;
  bool inputExpressionable(int port) const;
  // work vectors, type registry, fixed point
  bool dworkCountSet() const;  // setDWorkCount was called
  const std::vector<DWorkRecord>& dworks() const;
  const std::vector<std::pair<std::string, int>>& registeredTypes() const;  // (name, id)
  const std::vector<std::pair<int, int>>& typeSizes() const;                // (id, size)
  const std::vector<FixedPointRegistration>& fixedPointRegistrations() const;
  // operations that a real host would not survive (an index out of range, a service request
  // on a block without the entry, ...), in order; a sound module leaves this empty
  const std::vector<std::string>& hostFaults() const;
  // the code-generation record pairs written through the writer entry
  struct RtwPair {
    int valueType;
    std::string name;
    std::string value;  // text for value types 0 and 1, numbers joined by "," for double data
    int dataType, rows, columns;
  };
  const std::vector<RtwPair>& rtwPairs() const;

  // Calls mexFunction with this block and the flag, as Simulink does (negative nlhs, the block
  // in plhs[1], the flag in prhs[3]); copies the error status when the call returns.
  // Answers the host-level outcome (a MATLAB error that ended the call).
  struct Outcome {
    bool failed;
    std::string error;
    int reclaimedArrays = 0;
    int reclaimedAllocations = 0;
  };
  Outcome call(double flag);

  // The live block whose handle is `handle`, or null.
  static Block* withHandle(double handle);

 private:
  BlockState* state_;
};

// --- the host's MATLAB functions "sfprivate" and "sf"
// Registers "sfprivate" and "sf" with the host (again after a registry reset). The Block
// constructor calls it when they are not registered.
void registerSimulationFunctions();

// A "sfprivate" command made to fail with a MATLAB error (empty text: stop failing).
void setSfprivateFailure(const std::string& command, const std::string& errorText);
struct SfprivateCall {
  std::string command;
  double handle;
};
const std::vector<SfprivateCall>& sfprivateCalls();
std::size_t sfprivateCallsDropped();  // beyond kRecordCapacity

// How "sf" answers one query: an array built per call, a MATLAB error, or no answer at all.
struct SfAnswer {
  enum class Kind { Value, Failure, Missing };
  Kind kind = Kind::Missing;
  std::function<host::mxArray*()> make;  // Value: a new array per call
  std::string error;                     // Failure: the error text
};
SfAnswer sfValue(std::function<host::mxArray*()> make);
SfAnswer sfNumbers(std::vector<double> values);  // a 1-by-n double row (0-by-0 when empty)
SfAnswer sfFailure(std::string text = "rtw_optimization_info failed");
SfAnswer sfMissing();

// "preload_infomatman_for_rtw_optimization_info": by default a 1-by-1 struct whose field
// "machineName" holds the machine name it was asked for.
void setPreloadAnswer(SfAnswer answer);
// "rtw_optimization_info" by property (and chart file number; -1: any). Unset: no answer.
void setOptimizationAnswer(const std::string& property, SfAnswer answer,
                           double chartFileNumber = -1);
// "mxDecode": while set, answers with `answer` instead of decoding.
void setDecodeOverride(SfAnswer answer);
void clearDecodeOverride();
// "RegisterMachineParentedDataDwork" made to fail (empty text: stop failing).
void setRegisterDworkFailure(const std::string& errorText);

// Every "sf" call, in order.
struct SfCall {
  std::vector<std::string> texts;  // the leading text arguments ("Private", the command, ...)
  double chartFileNumber = 0;      // "rtw_optimization_info"
  std::string chartKey;            // "rtw_optimization_info"
  std::string property;            // "rtw_optimization_info"
  std::string infoMachineName;     // "machineName" of the info argument, if it has one
  int nlhs = 0;
};
const std::vector<SfCall>& sfCalls();
struct MachineParentedDworkCall {
  std::string ptrClass;                  // class of the "ptr" field
  std::vector<std::uint32_t> ptrWords;   // its elements when uint32
  std::uint64_t address = 0;             // low word, high word
  std::string varInfoClass;
  std::size_t varInfoElements = 0;
};
const std::vector<MachineParentedDworkCall>& machineParentedDworkCalls();
// Answers, overrides, failures and records of both functions as at start.
void resetSimulationFunctionAnswers();

// --- the reference debugger run-time
struct DebugCall {
  std::string op;                // operation name without the "debug_" prefix
  std::vector<double> numbers;   // its numeric arguments in order
  std::string text;              // its text argument, if any
  void* address = nullptr;       // the value address of set_address and the symbol operations
  host::MarshalOut marshalOut = nullptr;
  host::MarshalIn marshalIn = nullptr;
  host::SimBlock* block = nullptr;  // chart_instance_register
};
// Recording: every debug_ operation is appended, in order, into storage made beforehand.
// Calls beyond the capacity are dropped and counted.
void startDebugRecording(std::size_t capacity = 1 << 16);
void stopDebugRecording();
const std::vector<DebugCall>& debugRecording();
void clearDebugRecording();
std::size_t debugRecordingOverflow();
// Makes one instance "debugged": its operations go through `onOperation`, which may raise
// through the module's error trap or call a marshal-in callback, as a breakpoint would.
void setDebuggedInstance(std::uint32_t chart, std::uint32_t instance,
                         std::function<void(const DebugCall&)> onOperation);
void clearDebuggedInstance();
// Coverage as the debugger saw it: script lines run and decision outcomes, per chart number.
struct Coverage {
  std::vector<std::pair<int, long>> lines;                      // (line, count)
  std::vector<std::pair<int, std::pair<long, long>>> decisions; // (decision, (false, true))
};
// Collects coverage without recording every operation.
void setDebugCoverage(bool on);
Coverage coverageOfChart(std::uint32_t chartNumber);
// Decision counting: while on, the outcomes that the chart steps report for decision
// `decision` (the number a step reports it under; 1 is each chart's friction decision, 0 its
// function entry) are tallied per chart number, nothing else being kept or counted and no
// memory taken per step. The steps report to the debugger while it is on, as for coverage,
// without the index checks. Turning it on (also when it is on already) forgets each chart's
// latest outcome, so that `last` tells what the steps since then decided.
void setDecisionCounting(bool on, int decision = 1);
bool decisionCounting();
struct DecisionTally {
  long outcomeFalse = 0;
  long outcomeTrue = 0;
  int last = -1;  // the latest outcome since counting was turned on: 1 true, 0 false, -1 none
};
// The tally of a chart since the debugger's reset (zeros for a chart that never reported).
DecisionTally decisionTally(std::uint32_t chartNumber);
void resetDebugger();

// What the debugger learned and did.
struct DebugInstance {
  std::uint32_t machine, chartFileNumber, chart, instance;
  std::string path;
  host::SimBlock* block;
  void* chartInstance;  // chartInstanceOfBlock at registration
};
const std::vector<DebugInstance>& debugInstances();
int debugMachineRegistrations();  // debug_machine_register calls since start
bool debugMachineActive();        // registered and not terminated
// The texts the trap's hooks received ("error" or "callFailure", text), in order.
const std::vector<std::pair<std::string, std::string>>& debugHookMessages();
// What the debugger told MATLAB about an out-of-range check of a debugged instance.
const std::vector<std::string>& debugNotifications();
// The debugger's view of the chart data: a datum's value through its marshal-out callback (a
// new array, null when it has none), and a new value through its marshal-in callback (consumed;
// false when the datum has none, and the value is destroyed). Both set the view flag around.
host::mxArray* readDebugData(std::uint32_t chart, std::uint32_t instance, int dataNumber);
bool writeDebugData(std::uint32_t chart, std::uint32_t instance, int dataNumber,
                    host::mxArray* value);
// The innermost symbol scope of the running step.
struct DebugSymbol {
  const char* name;  // from the scope's name table (the chart's); "" when the index has none
  int index;
  void* address;
  host::MarshalOut marshalOut;
  host::MarshalIn marshalIn;  // null: read only
};
const std::vector<DebugSymbol>& currentDebugSymbols();
// The instance pointer and name under which a breakpoint hands a symbol to its callbacks.
void* currentDebugChartInstance();

}  // namespace refhost
