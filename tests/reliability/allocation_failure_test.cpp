// Allocation failure: every allocation (memory and arrays) of a whole chart block life (in
// simulation and while generating code) and of every machine command is made to fail once, in
// turn. Each time the failure must be reported as the module reports it (the host's own
// out-of-memory error ending the call, a raised message that carries the host's out-of-memory
// text, the module's own messages for memory it could not have, or the documented text of a
// failed call of Stateflow's MATLAB side), nothing may leak, and a clean run right afterwards
// must give the normal answers. Each walk prints how many allocations it made fail.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "tests/support/chart_blocks.h"
#include "tests/support/host_test.h"

namespace {

using refhost::test::ChartBlockLayout;

constexpr const char* kOutOfMemory = refhost::kOutOfMemoryMessage;

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A fresh module, debugger and host functions, as at the start of a MATLAB session.
void freshSession() {
  refhost::reloadModule();
  refhost::resetDebugger();
  refhost::resetSimulationFunctionAnswers();
  refhost::registerSimulationFunctions();
}

// --- block lives

// How one Simulink call of a life ended, and the outputs it left.
struct StepRecord {
  double flag = 0;
  bool failed = false;     // a MATLAB error ended the call
  std::string error;       // its text
  std::string status;      // the block's error status
  std::vector<std::vector<double>> outputs;
  std::string codeGeneration;  // the work-vector names and record pairs the block holds
  int reclaimedArrays = 0;
  int reclaimedAllocations = 0;
};

// Outputs alike, NaN included (a singular system's step gives NaN).
bool sameOutputs(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t port = 0; port < a.size(); ++port) {
    if (a[port].size() != b[port].size()) return false;
    for (std::size_t k = 0; k < a[port].size(); ++k)
      if (!(a[port][k] == b[port][k] || (std::isnan(a[port][k]) && std::isnan(b[port][k])))) return false;
  }
  return true;
}

bool operator==(const StepRecord& a, const StepRecord& b) {
  return a.flag == b.flag && a.failed == b.failed && a.error == b.error && a.status == b.status &&
         sameOutputs(a.outputs, b.outputs) && a.codeGeneration == b.codeGeneration;
}

std::string describe(const StepRecord& r) {
  std::string text = "flag " + std::to_string(static_cast<int>(r.flag)) + ": ";
  if (r.failed) return text + "MATLAB error \"" + r.error + "\"";
  if (!r.status.empty()) return text + "block error \"" + r.status + "\"";
  return text + "no error";
}

void PrintTo(const StepRecord& r, std::ostream* out) {
  *out << describe(r) << ", outputs";
  for (const std::vector<double>& port : r.outputs)
    for (double value : port) *out << " " << value;
  if (!r.codeGeneration.empty()) *out << ", " << r.codeGeneration;
}

// The life of one block in a simulation, with a parameter update and a SimState save and
// restore in the middle: set-up, start, initialize, enable, a step, SimState save, the outputs
// spoilt, SimState restore, parameter update, a step, disable, code-generation record, terminate.
const std::vector<double> kBlockLife = {111, 117, 102, 139, 104, 144, 145, 118, 104, 140, 119, 107};

// The host's side of one life, made before it starts, so that every allocation counted during
// the life is one of the module's or of the MATLAB functions it calls: the four inputs of each
// Simulink call (the flag in the fourth) and the new value of g for the parameter update.
class LifeArguments {
 public:
  LifeArguments() {
    for (double flag : kBlockLife) {
      std::vector<host::mxArray*> inputs = {host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
                                            host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
                                            host::mxCreateDoubleMatrix(0, 0, host::mxREAL),
                                            host::mxCreateDoubleScalar(flag)};
      steps_.push_back(inputs);
    }
    newG_ = host::mxCreateDoubleScalar(9.80665);
  }
  ~LifeArguments() {
    for (auto& inputs : steps_)
      for (host::mxArray* input : inputs) host::mxDestroyArray(input);
    if (newG_ != nullptr) host::mxDestroyArray(newG_);
  }
  LifeArguments(const LifeArguments&) = delete;
  LifeArguments& operator=(const LifeArguments&) = delete;

  const host::mxArray** inputs(std::size_t step) {
    prhs_.assign(steps_[step].begin(), steps_[step].end());
    return prhs_.data();
  }
  // The new g, handed to the block (which keeps it and destroys the one it had).
  bool newGTaken() const { return newG_ == nullptr; }
  host::mxArray* takeNewG() {
    host::mxArray* value = newG_;
    newG_ = nullptr;
    return value;
  }

 private:
  std::vector<std::vector<host::mxArray*>> steps_;
  std::vector<const host::mxArray*> prhs_;
  host::mxArray* newG_ = nullptr;
};

// Simulink's call of mexFunction for the block, as the reference block's driver makes it
// (negative nlhs, the block in plhs[1]), with the inputs made beforehand.
StepRecord callBlock(refhost::Block& block, const ChartBlockLayout& layout, double flag,
                     const host::mxArray** prhs) {
  block.clearErrorStatus();
  host::mxArray* plhs[2] = {nullptr, reinterpret_cast<host::mxArray*>(block.sim())};
  refhost::CallOutcome outcome = refhost::callMexFunction(-1, plhs, 4, prhs);
  StepRecord record;
  record.flag = flag;
  record.failed = outcome.failed;
  record.error = outcome.error;
  record.status = block.currentErrorStatus();
  for (std::size_t port = 1; port < layout.outputWidths.size(); ++port)
    record.outputs.push_back(block.output(static_cast<int>(port)));
  for (const refhost::DWorkRecord& dwork : block.dworks())
    record.codeGeneration += std::string(dwork.name != nullptr ? dwork.name : "-") + " ";
  for (const refhost::Block::RtwPair& pair : block.rtwPairs())
    record.codeGeneration += pair.name + "=" + pair.value + " ";
  record.reclaimedArrays = outcome.reclaimedArrays;
  record.reclaimedAllocations = outcome.reclaimedAllocations;
  return record;
}

// Runs the life on `block` from its first step. With `stopAtInjection`, stops after the step in
// which the injected failure happened (its index in `failingStep`).
std::vector<StepRecord> runLife(refhost::Block& block, const ChartBlockLayout& layout,
                                LifeArguments& arguments, bool stopAtInjection, long injectAt,
                                int* failingStep) {
  std::vector<StepRecord> records;
  for (std::size_t port = 1; port < layout.outputWidths.size(); ++port)
    block.output(static_cast<int>(port)).assign(layout.outputWidths[port], 0.0);
  for (std::size_t k = 0; k < kBlockLife.size(); ++k) {
    const double flag = kBlockLife[k];
    if (flag == 145) {
      // the restore must bring back what the save took
      for (std::size_t port = 1; port < layout.outputWidths.size(); ++port)
        block.output(static_cast<int>(port)).assign(layout.outputWidths[port], 7.0);
    }
    if (flag == 118) {
      block.setDialogParameter(2, arguments.takeNewG());  // g
      block.setRunTimeParameterNeedsUpdate(2, true);
    }
    records.push_back(callBlock(block, layout, flag, arguments.inputs(k)));
    if (stopAtInjection && refhost::allocationsSoFar() >= injectAt) {
      *failingStep = static_cast<int>(k);
      break;
    }
  }
  return records;
}

// The texts the module reports for a call of Stateflow's MATLAB side that did not succeed: the
// optimization queries of a set-up while generating code, the SimState conversions and the
// decoding of the SimState description.
bool isDocumentedCallFailure(double flag, const std::string& text) {
  const std::string preload =
      "Stateflow Internal Error: \nError calling preload_infomatman_for_rtw_optimization_info.\n";
  const std::string uintQuery =
      "Stateflow Internal Error: \nInternal error calling rtw_optimization info.\n";
  const std::string arrayQuery =
      "Stateflow Internal Error: \nError calling rtw_optimization info.\nPlease regenerate code "
      "to fix this problem.\n";
  const std::string raw2high = "Stateflow Internal Error: \nError calling 'chart_simctx_raw2high'.\n";
  const std::string high2raw = "Stateflow Internal Error: \nError calling 'chart_simctx_high2raw'.\n";
  const std::string decode =
      "Stateflow Internal Error: \nError calling 'mxDecode' for encoded struct array.\n";
  if (flag == 111) return endsWith(text, preload) || endsWith(text, uintQuery) || endsWith(text, arrayQuery);
  if (flag == 144) return endsWith(text, raw2high) || endsWith(text, decode);
  if (flag == 145) return endsWith(text, high2raw) || endsWith(text, decode);
  return false;
}

// Whether the step that met the injected failure reported it as the module does: the host's
// out-of-memory error ending the call, a raised message that ends with the host's
// out-of-memory text (a trapped MATLAB call that met it), the module's own messages for memory
// it could not have (a chart instance at start, a work vector's name at set-up), or the
// documented text of a failed call of Stateflow's MATLAB side. A step that went on as if
// nothing happened has swallowed the failure; the one exception is Stateflow's registration of
// the machine-parented data while generating code, whose status the set-up does not use.
bool reportsFailure(const StepRecord& r) {
  const std::string& text = r.failed ? r.error : r.status;
  if (text.empty()) return r.flag == 111 && refhost::machineParentedDworkCalls().empty();
  if (endsWith(text, kOutOfMemory)) return true;
  if (!r.failed && r.flag == 117 && text == "Could not allocate memory for chart instance.") return true;
  if (r.flag == 111 && text.find("Could not allocate memory for the name of work vector ") == 0) return true;
  // the typed MATLAB call (the singular-matrix warning of a step) raises what the buffer holds
  // when its argument lists cannot be had: nothing, so the trap's text for an unknown error
  if (r.flag == 104 && !r.failed && text == "Unknown MATLAB error encountered.") return true;
  // a workspace parameter whose conversion to double could not be had reaches the import as
  // no array: the import's check for a missing array, under the parameter's prefix
  if ((r.flag == 102 || r.flag == 118) && text.find("Error evaluating data '") == 0 &&
      endsWith(text, "\naSrcMx != NULL"))
    return true;
  return isDocumentedCallFailure(r.flag, text);
}

// What the walk met, for its summary: the report of each kind, with its count.
using Tally = std::map<std::string, int>;

void printTally(const char* what, long allocations, const Tally& tally) {
  std::printf("allocation-failure walk, %s: %ld allocations, each failed once\n", what, allocations);
  for (const auto& [report, count] : tally) std::printf("  %4d x %s\n", count, report.c_str());
}

// Stateflow's description of three work vectors: a double, a fixed-point and a named type.
host::mxArray* threeWorkVectors() {
  const char* fields[] = {"size",     "type",       "isComplex", "extModeUpload", "varName",
                          "resolveToSignalObject", "bitWidth", "isSigned", "wordLength",
                          "slope",    "exponent",   "bias",      "typeSize"};
  host::mxArray* d = host::mxCreateStructMatrix(1, 3, 13, fields);
  const char* types[] = {"double", "fixpt", "ControllerBus"};
  const char* names[] = {"is_active", "scaled", "bus"};
  for (int i = 0; i < 3; ++i) {
    host::mxSetField(d, i, "size", host::mxCreateDoubleScalar(i + 1));
    host::mxSetField(d, i, "type", host::mxCreateString(types[i]));
    host::mxSetField(d, i, "isComplex", host::mxCreateDoubleScalar(0));
    host::mxSetField(d, i, "extModeUpload", host::mxCreateDoubleScalar(1));
    host::mxSetField(d, i, "varName", host::mxCreateString(names[i]));
    host::mxSetField(d, i, "resolveToSignalObject", host::mxCreateDoubleScalar(i == 0));
    host::mxSetField(d, i, "bitWidth", host::mxCreateDoubleScalar(8));
    host::mxSetField(d, i, "typeSize", host::mxCreateDoubleScalar(16));
  }
  host::mxSetField(d, 1, "isSigned", host::mxCreateDoubleScalar(1));
  host::mxSetField(d, 1, "wordLength", host::mxCreateDoubleScalar(12));
  host::mxSetField(d, 1, "slope", host::mxCreateDoubleScalar(0.25));
  host::mxSetField(d, 1, "exponent", host::mxCreateDoubleScalar(-2));
  host::mxSetField(d, 1, "bias", host::mxCreateDoubleScalar(0));
  return d;
}

// Stateflow's answers to the optimization queries of an inlinable controller chart.
void answerAsWhileGeneratingCode() {
  using refhost::sfNumbers;
  using refhost::setOptimizationAnswer;
  setOptimizationAnswer("chart_inlinable", sfNumbers({1}));
  setOptimizationAnswer("RTWCG", sfNumbers({1}));
  setOptimizationAnswer("gatewayCannotBeInlinedMultipleTimes", sfNumbers({1}));
  setOptimizationAnswer("expressionable_inputs", sfNumbers({1, 0, 1, 0, 1}));
  setOptimizationAnswer("reusable_outputs", sfNumbers({1, 1, 0}));
  setOptimizationAnswer("dworkInfo", refhost::sfValue(threeWorkVectors));
  setOptimizationAnswer("machineDataVarInfo", sfNumbers({1, 2}));
  setOptimizationAnswer("requiredStackSize", sfNumbers({2048}));
}

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { freshSession(); }
  void TearDown() override {
    refhost::failAllocationAt(0);
    freshSession();
    EXPECT_EQ(refhost::liveArrays(), 0) << "arrays leaked by the test";
    EXPECT_EQ(refhost::liveAllocations(), 0) << "memory leaked by the test";
  }

  // Walks the injected failure over every allocation of the block life of `layout`; while
  // generating code with Stateflow's optimization answers when `generating` is set.
  void walkBlockLife(const ChartBlockLayout& layout, bool generating = false) {
    const char* what = generating ? "c3 generating code" : layout.name;
    auto session = [generating] {
      freshSession();
      if (generating) answerAsWhileGeneratingCode();
    };
    refhost::BlockConfig config = refhost::test::chartBlockConfig(layout, 1.0);
    if (generating) {
      config.runMode = 2;
      config.buildKind = 1;
      config.serviceTypeIds = {{"ControllerBus", 41}};
    }
    // the normal answers, and how many allocations the life makes
    std::vector<StepRecord> normal;
    long allocations = 0;
    session();
    {
      refhost::Block block(config);
      refhost::test::prepareChartBlock(block, layout);
      LifeArguments arguments;
      refhost::resetAllocationCount();
      normal = runLife(block, layout, arguments, false, 0, nullptr);
      allocations = refhost::allocationsSoFar();
      for (const StepRecord& r : normal) {
        ASSERT_FALSE(r.failed) << describe(r);
        ASSERT_EQ(r.status, "") << describe(r);
        ASSERT_EQ(r.reclaimedArrays + r.reclaimedAllocations, 0) << describe(r);
      }
    }
    ASSERT_GT(allocations, 0);

    Tally tally;
    for (long n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      session();
      {
        refhost::Block block(config);
        refhost::test::prepareChartBlock(block, layout);
        LifeArguments arguments;
        LifeArguments argumentsAgain;
        const int arraysBefore = refhost::liveArrays();
        const int allocationsBefore = refhost::liveAllocations();

        refhost::resetAllocationCount();
        refhost::failAllocationAt(n);
        int failingStep = -1;
        std::vector<StepRecord> records = runLife(block, layout, arguments, true, n, &failingStep);
        refhost::failAllocationAt(0);
        ASSERT_GE(failingStep, 0) << "the life made fewer allocations than the clean run";

        // every step before the failing one went as normal; the failing one reported it
        for (int k = 0; k < failingStep; ++k) EXPECT_EQ(records[k], normal[k]) << describe(records[k]);
        const StepRecord& failing = records[failingStep];
        EXPECT_TRUE(reportsFailure(failing)) << describe(failing);
        // a call that the module ended itself must have destroyed everything it made
        if (!failing.failed) {
          EXPECT_EQ(failing.reclaimedArrays, 0) << describe(failing);
          EXPECT_EQ(failing.reclaimedAllocations, 0) << describe(failing);
        }
        ++tally[describe(failing)];

        // Simulink ends the simulation: the block is terminated, and nothing is left behind
        if (failing.flag != 107) {
          StepRecord terminated = callBlock(block, layout, 107, arguments.inputs(kBlockLife.size() - 1));
          EXPECT_FALSE(terminated.failed) << describe(terminated);
          EXPECT_EQ(terminated.reclaimedArrays + terminated.reclaimedAllocations, 0);
        }
        EXPECT_EQ(block.userData(), nullptr);
        EXPECT_EQ(refhost::lockCount(), 0);
        block.setSimStateSlot(nullptr);  // the host's copy of a saved SimState
        // (a parameter update replaced the block's g with the new one: one array fewer)
        EXPECT_EQ(refhost::liveArrays(), arraysBefore - (arguments.newGTaken() ? 1 : 0))
            << "arrays leaked after " << describe(failing);
        EXPECT_EQ(refhost::liveAllocations(), allocationsBefore)
            << "memory leaked after " << describe(failing);
        EXPECT_TRUE(block.hostFaults().empty()) << block.hostFaults().front();

        // the next simulation, on the same module, gives the normal answers
        refhost::test::prepareChartBlock(block, layout);
        const int arraysAgain = refhost::liveArrays();
        refhost::resetAllocationCount();
        std::vector<StepRecord> again = runLife(block, layout, argumentsAgain, false, 0, nullptr);
        ASSERT_EQ(again.size(), normal.size());
        for (std::size_t k = 0; k < normal.size(); ++k)
          EXPECT_EQ(again[k], normal[k]) << "after " << describe(failing) << ": " << describe(again[k]);
        EXPECT_EQ(refhost::allocationsSoFar(), allocations);
        block.setSimStateSlot(nullptr);
        EXPECT_EQ(refhost::liveArrays(), arraysAgain - 1);
        EXPECT_EQ(refhost::liveAllocations(), allocationsBefore);
      }
      if (HasFailure()) break;  // one broken trial tells enough
    }
    printTally(what, allocations, tally);
  }
};

TEST_F(AllocationFailureTest, EveryAllocationOfAPlantBlockLife) {
  walkBlockLife(refhost::test::plantBlock());
}

TEST_F(AllocationFailureTest, EveryAllocationOfAControllerBlockLife) {
  walkBlockLife(refhost::test::controllerBlock());
}

// A plant whose pendulum has neither mass nor inertia: both systems of every step are
// singular, and each step warns twice through MATLAB ("message", then "warning").
TEST_F(AllocationFailureTest, EveryAllocationOfASingularPlantBlockLife) {
  ChartBlockLayout singular = refhost::test::plantBlock();
  singular.name = "c2 with singular systems";
  singular.parameters[0] = 0.0;  // I3S3
  singular.parameters[5] = 0.0;  // m3
  walkBlockLife(singular);
}

// The set-up's queries, the work vectors and their names, the cached optimization information
// and the code-generation record.
TEST_F(AllocationFailureTest, EveryAllocationOfAControllerBlockLifeWhileGeneratingCode) {
  walkBlockLife(refhost::test::controllerBlock(), true);
}

// --- machine commands

// One MATLAB-level call of mexFunction: its arguments (the caller's) and its answer.
struct Command {
  std::vector<std::string> texts;  // text arguments; "#n" stands for the double n
};

const std::vector<Command> kCommands = {
    {{"sf_get_check_sum"}},
    {{"sf_get_check_sum", "machine"}},
    {{"sf_get_check_sum", "exportedFcn"}},
    {{"sf_get_check_sum", "makefile"}},
    {{"sf_get_check_sum", "target"}},
    {{"sf_get_check_sum", "chart", "#2"}},
    {{"sf_get_check_sum", "chart", "#3"}},
    {{"sf_get_check_sum", "chart", "#7"}},
    {{"sf_get_check_sum", "library"}},  // declined: "Unsuccessful command."
    {{"get_autoinheritance_info", "Quarvelin", "#2", "3tn5ZQS20tf3AyB29oPFhE"}},
    {{"get_autoinheritance_info", "Quarvelin", "#3", "gfjKFT2jSYidbsOEhkZfkB"}},
    {{"get_autoinheritance_info", "Quarvelin", "#3", "another"}},
    {{"get_eml_resolved_functions_info", "Quarvelin", "#2"}},
    {{"get_eml_resolved_functions_info", "Quarvelin", "#3"}},
    {{"get_eml_resolved_functions_info", "Quarvelin", "#4"}},
    {{"get_eml_resolved_functions_info", "Other", "#2"}},  // declined
    {{"sf_debug_api", "animation"}},
    {{"sf_mex_unlock"}},
    {{"no_such_command"}},
};

struct CommandRecord {
  bool failed = false;
  std::string error;
  std::unique_ptr<host::mxArray, void (*)(host::mxArray*)> answer{nullptr, host::mxDestroyArray};
  int reclaimedArrays = 0;
  int reclaimedAllocations = 0;
};

std::string commandText(const Command& command) {
  std::string text;
  for (const std::string& part : command.texts) text += (text.empty() ? "" : " ") + part;
  return text;
}

std::string describe(const Command& command, const CommandRecord& r) {
  return commandText(command) + ": " + (r.failed ? "MATLAB error \"" + r.error + "\"" : "answered");
}

// The arguments of every command, made before the commands run (the caller's arrays).
class CommandArguments {
 public:
  CommandArguments() {
    for (const Command& command : kCommands) {
      std::vector<host::mxArray*> arguments;
      for (const std::string& text : command.texts) {
        arguments.push_back(text[0] == '#' ? host::mxCreateDoubleScalar(std::stod(text.substr(1)))
                                           : host::mxCreateString(text.c_str()));
      }
      commands_.push_back(arguments);
    }
  }
  ~CommandArguments() {
    for (auto& arguments : commands_)
      for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
  }
  CommandArguments(const CommandArguments&) = delete;
  CommandArguments& operator=(const CommandArguments&) = delete;
  std::vector<const host::mxArray*> of(std::size_t k) const {
    return std::vector<const host::mxArray*>(commands_[k].begin(), commands_[k].end());
  }

 private:
  std::vector<std::vector<host::mxArray*>> commands_;
};

CommandRecord runCommand(const CommandArguments& arguments, std::size_t k) {
  std::vector<const host::mxArray*> prhs = arguments.of(k);
  host::mxArray* plhs[1] = {nullptr};
  refhost::CallOutcome outcome =
      refhost::callMexFunction(1, plhs, static_cast<int>(prhs.size()), prhs.data());
  CommandRecord record;
  record.failed = outcome.failed;
  record.error = outcome.error;
  record.answer.reset(plhs[0]);
  record.reclaimedArrays = outcome.reclaimedArrays;
  record.reclaimedAllocations = outcome.reclaimedAllocations;
  return record;
}

// One machine command per test, so that the long ones run side by side.
class CommandAllocationFailureTest : public AllocationFailureTest,
                                     public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CommandAllocationFailureTest, EveryAllocationOfTheCommand) {
  constexpr long kRepeatEveryTrialUpTo = 200;
  const std::size_t k = GetParam();
  CommandArguments arguments;
  const CommandRecord checkSum = runCommand(arguments, 0);  // "sf_get_check_sum"
  ASSERT_FALSE(checkSum.failed);
  refhost::resetAllocationCount();
  const CommandRecord normal = runCommand(arguments, k);
  const long made = refhost::allocationsSoFar();
  EXPECT_EQ(normal.reclaimedArrays + normal.reclaimedAllocations, 0);
  const int arraysBefore = refhost::liveArrays();  // the arguments and the normal answers

  Tally tally;
  for (long n = 1; n <= made; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(made));
    freshSession();
    refhost::resetAllocationCount();
    refhost::failAllocationAt(n);
    CommandRecord record = runCommand(arguments, k);
    refhost::failAllocationAt(0);
    // the command ends with the host's out-of-memory error, and leaves nothing behind
    EXPECT_TRUE(record.failed) << describe(kCommands[k], record);
    EXPECT_EQ(record.error, kOutOfMemory) << describe(kCommands[k], record);
    EXPECT_EQ(record.answer, nullptr);
    ++tally[describe(kCommands[k], record)];
    EXPECT_EQ(refhost::liveArrays(), arraysBefore) << "arrays leaked";
    EXPECT_EQ(refhost::liveAllocations(), 0) << "memory leaked";
    EXPECT_EQ(refhost::trapFlag(), 0);

    // the next call gives the normal answer. The commands keep no state, so after the trials
    // of a long command (the resolved-functions information makes some 3,000 allocations) the
    // next call is the short check-sum command, and every 64th trial and the last one repeat
    // the command itself.
    const bool repeat = made <= kRepeatEveryTrialUpTo || n % 64 == 0 || n == made;
    const std::size_t next = repeat ? k : 0;
    CommandRecord again = runCommand(arguments, next);
    const CommandRecord& expected = repeat ? normal : checkSum;
    EXPECT_EQ(again.failed, expected.failed) << describe(kCommands[next], again);
    EXPECT_EQ(again.error, expected.error);
    EXPECT_TRUE(refhost::test::sameArray(expected.answer.get(), again.answer.get()))
        << describe(kCommands[next], again);
    if (HasFailure()) break;  // one broken trial tells enough
  }
  printTally(commandText(kCommands[k]).c_str(), made, tally);
}

// The test's name: the command's words, joined by underscores.
std::string commandName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const std::string& part : kCommands[info.param].texts) {
    if (!name.empty()) name += '_';
    for (char c : part)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(MachineCommands, CommandAllocationFailureTest,
                         ::testing::Range<std::size_t>(0, kCommands.size()), commandName);

}  // namespace
