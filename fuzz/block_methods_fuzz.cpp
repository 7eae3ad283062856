// Fuzz target: arbitrary sequences of Simulink method flags on one or two chart blocks, with
// arbitrary port values, times, dialog parameters, SimStates (saved ones with a datum changed
// among them), port-method arguments, host configurations, failing host functions, exhausted
// memory, debugger sessions and MATLAB-level commands in between: out-of-order lives included
// (outputs before start, start twice, terminate twice, restart after terminate, a SimState of
// garbage).
//
// Input: the configuration (chart, sample time, run mode, which host entries the block
// offers, SimState compliance, flags, its port layout (which inputs and outputs have signals,
// how many output ports), its names and what "sfprivate" answers for it, its dialog
// parameters, a second block), then operations until the input ends (at most 64).
//
// What must hold for every call: it ends normally or with a MATLAB error, a call that returned
// leaves nothing for the host to reclaim, the module never does what a real host would not
// survive (the block's host faults), and after the blocks are terminated and the session
// reloaded nothing is left alive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "bridge/integer_conversion.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/chart_blocks.h"

namespace {

const std::vector<const char*> kWords = {
    "sf_debug_api", "get_data", "sf_get_check_sum", "chart", "sf_mex_unlock",
    "get_autoinheritance_info", "get_eml_resolved_functions_info", "Quarvelin",
    "get_sfun_block_specialization", "get_machine_and_chart_file_number",
    "chart_simctx_raw2high", "chart_simctx_high2raw", "xt", "is_active_c2_Quarvelin",
};

// The flags Simulink sends, the lifecycle ones more often.
constexpr double kFlags[] = {111, 117, 102, 104, 104, 104, 107, 144, 145, 118, 139, 140, 119,
                             101, 103, 105, 106, 108, 112, 113, 115, 116, 126, 127, 131, 134,
                             142, 0, 146, 111.9, -104, 1e10};

const char* const kSfprivateCommands[] = {"get_sfun_block_specialization",
                                          "get_machine_and_chart_file_number",
                                          "chart_simctx_raw2high", "chart_simctx_high2raw"};

void checkCall(const refhost::Block::Outcome& outcome, double flag) {
  if (!outcome.failed && (outcome.reclaimedArrays != 0 || outcome.reclaimedAllocations != 0))
    fuzz::fault("a block call that returned left arrays or memory behind", std::to_string(flag));
  if (outcome.failed && outcome.error.empty()) fuzz::fault("a MATLAB error without a message");
  if (refhost::trapFlag() != 0) fuzz::fault("the host's trap flag was left set");
  if (quarvelin::currentLandingPoint() != nullptr) fuzz::fault("a landing point left armed");
}

// The driver makes the four inputs of a Simulink call first; allocations from the fifth on are
// the call's own.
constexpr long kDriverAllocations = 4;

void checkHostFaults(const refhost::Block& block) {
  if (!block.hostFaults().empty()) fuzz::fault("a host fault", block.hostFaults().front());
}

refhost::BlockConfig configure(fuzz::Input& input, const refhost::test::ChartBlockLayout& layout,
                               double handle) {
  refhost::BlockConfig config = refhost::test::chartBlockConfig(layout, handle);
  static const double kSampleTimes[] = {-1, 0, 0.1, -1};
  config.sampleTime = kSampleTimes[input.below(4)];
  switch (input.below(6)) {
    case 0: config.runMode = 2; config.buildKind = 1; break;  // generating code
    case 1: config.runMode = 3; break;                        // external mode
    default: break;
  }
  const std::uint8_t entries = input.byte();
  config.hostServiceEntry = (entries & 0x7) != 0;
  config.dworkInfo = (entries & 0x38) != 0;
  config.rtwWriterEntry = (entries & 0xC0) != 0x40;
  if (input.below(4) == 0) config.simStateCompliance = input.below(16);
  config.portMethodsTakeDimensions = input.below(4) == 0;
  if (input.below(4) == 0) config.hostFlags = 0x8000;
  config.instanceSupportWord = input.below(4) == 0 ? 1 : 0;
  // one block in four has a port layout of its own: inputs and outputs without signals, and
  // fewer output ports than its chart has data outputs (port 0 stays)
  if (input.below(4) == 0) {
    for (std::size_t port = 0; port < layout.inputWidths.size(); ++port)
      config.inputHasSignal.push_back(input.below(4) != 0);
    for (std::size_t port = 0; port < layout.outputWidths.size(); ++port)
      config.outputHasSignal.push_back(input.below(4) != 0);
    config.outputWidths.resize(layout.outputWidths.size() -
                               input.below(static_cast<unsigned>(layout.outputWidths.size())));
  }
  // what names the block: its path (sometimes beyond the 900 characters a message shows), the
  // S-function's name, and what "sfprivate" answers for it
  if (input.below(4) == 0) {
    config.path = input.text();
    for (unsigned k = input.below(4); k > 0; --k) config.path += config.path + "/" + std::string(300, 'p');
  }
  if (input.below(8) == 0) config.sfunctionName = input.text();
  if (input.below(8) == 0) config.machineName = input.text();
  // any number, except one that names the other chart: a block's ports are those of its own
  // chart, which the module relies on
  if (input.below(8) == 0) {
    const double number = input.number();
    const std::uint32_t other = layout.chartFileNumber == 2 ? 3 : 2;
    config.chartFileNumber = quarvelin::toUint32(number) == other ? layout.chartFileNumber : number;
  }
  if (input.below(8) == 0) config.specialization = input.text();
  return config;
}

// Gives one field of the struct in the block's SimState slot (a state the block saved, as a
// rule) a new value, as a state saved elsewhere or edited would have: a double column of up to
// four elements (the shapes of the chart outputs) or any array.
void changeSavedDatum(fuzz::Input& input, refhost::Block& block) {
  host::mxArray* state = block.simStateSlot();
  if (state == nullptr || !host::mxIsStruct(state) || host::mxGetNumberOfElements(state) == 0) return;
  const int fields = host::mxGetNumberOfFields(state);
  if (fields == 0) return;
  const int field = static_cast<int>(input.below(static_cast<unsigned>(fields)));
  host::mxArray* value = nullptr;
  if (input.flag()) {
    value = input.array();
  } else {
    value = host::mxCreateDoubleMatrix(input.below(5), 1, host::mxREAL);
    double* elements = host::mxGetPr(value);
    for (std::size_t k = 0; k < host::mxGetNumberOfElements(value); ++k) elements[k] = input.number();
  }
  host::mxArray* old = host::mxGetFieldByNumber(state, 0, field);
  host::mxSetFieldByNumber(state, 0, field, value);
  if (old != nullptr) host::mxDestroyArray(old);
}

// A MATLAB-level call in the middle of the simulation (the debugger's data view among them).
void command(fuzz::Input& input) {
  const int nrhs = static_cast<int>(input.below(6));
  std::vector<host::mxArray*> arguments;
  for (int k = 0; k < nrhs; ++k)
    arguments.push_back(input.flag() ? host::mxCreateString(input.text().c_str()) : input.scalar());
  std::vector<const host::mxArray*> prhs(arguments.begin(), arguments.end());
  host::mxArray* plhs[1] = {nullptr};
  refhost::failAllocationAt(input.below(4) == 0 ? 1 + input.byte() : 0);
  refhost::CallOutcome outcome =
      refhost::callMexFunction(1, plhs, nrhs, prhs.empty() ? nullptr : prhs.data());
  refhost::failAllocationAt(0);
  fuzz::expectNothingReclaimed(outcome, "a command");
  if (plhs[0] != nullptr) host::mxDestroyArray(plhs[0]);
  for (host::mxArray* argument : arguments) host::mxDestroyArray(argument);
}

// Makes one chart instance "debugged": at every `period`-th of its debugger operations it stops
// as at a breakpoint and does what a person at the debugger does: ends the simulation with an
// error through the module's trap, looks at every symbol of the running step, gives one of
// them a new value (of any class and shape), or reads and writes a chart datum.
void debugInstance(fuzz::Input& input) {
  if (input.flag()) {
    refhost::clearDebuggedInstance();
    return;
  }
  const std::uint32_t chart = 1 + input.below(2);
  const std::uint32_t instance = 1 + input.below(2);
  auto count = std::make_shared<unsigned>(0);
  const unsigned period = 1 + input.below(40);
  fuzz::Input* session = &input;
  refhost::setDebuggedInstance(chart, instance, [=](const refhost::DebugCall&) {
    if (++*count % period != 0) return;
    switch (session->below(4)) {
      case 0:
        quarvelin::raiseError("%s", "Breakpoint: the simulation was stopped.");
      case 1:
        for (const refhost::DebugSymbol& symbol : refhost::currentDebugSymbols()) {
          if (symbol.marshalOut == nullptr) continue;
          host::mxArray* value = symbol.marshalOut(refhost::currentDebugChartInstance(), symbol.address);
          if (value != nullptr) host::mxDestroyArray(value);
        }
        return;
      case 2: {
        const std::vector<refhost::DebugSymbol>& symbols = refhost::currentDebugSymbols();
        if (symbols.empty()) return;
        const refhost::DebugSymbol& symbol = symbols[session->below(static_cast<unsigned>(symbols.size()))];
        if (symbol.marshalIn == nullptr) return;
        symbol.marshalIn(refhost::currentDebugChartInstance(), session->array(), symbol.name,
                         symbol.address);
        return;
      }
      default: {
        const int datum = static_cast<int>(session->below(17)) - 1;
        host::mxArray* value = refhost::readDebugData(chart, instance, datum);
        if (value != nullptr) host::mxDestroyArray(value);
        refhost::writeDebugData(chart, instance, datum, session->array());
        return;
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::freshSession();
  const int arraysBefore = refhost::liveArrays();
  const int allocationsBefore = refhost::liveAllocations();
  {
    fuzz::Input input(data, size, kWords);
    const bool controllerFirst = input.flag();
    const refhost::test::ChartBlockLayout* layouts[2] = {
        controllerFirst ? &refhost::test::controllerBlock() : &refhost::test::plantBlock(),
        controllerFirst ? &refhost::test::plantBlock() : &refhost::test::controllerBlock()};
    const int blockCount = 1 + static_cast<int>(input.below(2));
    std::vector<std::unique_ptr<refhost::Block>> blocks;
    std::vector<unsigned> dialogCounts;
    for (int b = 0; b < blockCount; ++b) {
      blocks.push_back(std::make_unique<refhost::Block>(configure(input, *layouts[b], b + 1.0)));
      refhost::test::prepareChartBlock(*blocks.back(), *layouts[b]);
      // one block in four has fewer dialog parameters than its chart reads
      unsigned count = static_cast<unsigned>(layouts[b]->parameters.size());
      if (input.below(4) == 0) {
        count = input.below(count);
        std::vector<host::mxArray*> parameters;
        for (unsigned k = 0; k < count; ++k) parameters.push_back(input.scalar());
        blocks.back()->setDialogParameters(parameters);
      }
      dialogCounts.push_back(count);
    }

    for (int step = 0; step < 64 && !input.empty(); ++step) {
      const int b = static_cast<int>(input.below(static_cast<unsigned>(blockCount)));
      refhost::Block& block = *blocks[b];
      const refhost::test::ChartBlockLayout& layout = *layouts[b];
      switch (input.below(16)) {
        case 0: case 1: case 2: case 3: {
          const double flag = kFlags[input.below(sizeof kFlags / sizeof kFlags[0])];
          checkCall(block.call(flag), flag);
          break;
        }
        case 14: {  // a call whose k-th allocation fails
          const double flag = kFlags[input.below(sizeof kFlags / sizeof kFlags[0])];
          refhost::failAllocationAt(kDriverAllocations + 1 + input.byte());
          refhost::Block::Outcome outcome = block.call(flag);
          refhost::failAllocationAt(0);
          checkCall(outcome, flag);
          break;
        }
        case 4: {
          const int port = static_cast<int>(input.below(static_cast<unsigned>(layout.inputWidths.size())));
          for (double& value : block.input(port)) value = input.number();
          break;
        }
        case 5: {
          const double now = input.number();
          block.setTime(now, input.flag() ? now : input.number(), input.flag());
          break;
        }
        case 6: {  // a SimState of any value, none, or the saved one with a datum changed
          const std::uint8_t choice = input.byte();
          if ((choice & 1) != 0) block.setSimStateSlot(input.array());
          else if (choice % 4 == 2) changeSavedDatum(input, block);
          else block.setSimStateSlot(nullptr);
          break;
        }
        case 7: {  // a new value of a dialog parameter (a block keeps their number)
          const unsigned count = dialogCounts[b];
          if (count == 0) break;
          const int index = static_cast<int>(input.below(count));
          block.setDialogParameter(index, input.flag() ? input.scalar() : input.array());
          block.setRunTimeParameterNeedsUpdate(index, input.flag());
          break;
        }
        case 8:
          command(input);
          break;
        case 9:
          refhost::setSfprivateFailure(kSfprivateCommands[input.below(4)],
                                       input.flag() ? "" : "sfprivate failed on purpose");
          break;
        case 10:
          switch (input.below(4)) {
            case 0: refhost::clearDecodeOverride(); break;
            case 1: refhost::setDecodeOverride(refhost::sfFailure("mxDecode failed")); break;
            case 2: refhost::setDecodeOverride(refhost::sfMissing()); break;
            default: refhost::setDecodeOverride(refhost::sfNumbers({input.number()})); break;
          }
          break;
        case 11: {
          const int port = static_cast<int>(input.below(8)) - 1;
          const int value = static_cast<int>(input.below(8));
          std::vector<int> dims;
          for (unsigned k = input.below(3); k > 0; --k) dims.push_back(static_cast<int>(input.below(5)));
          block.setPortMethodArguments(port, value, dims, input.number(), input.number());
          break;
        }
        case 12:
          if (input.flag()) refhost::startDebugRecording(256);
          else refhost::setDebugCoverage(input.flag());
          break;
        case 13:
          debugInstance(input);
          break;
        default:
          refhost::resetSimulationFunctionAnswers();
          break;
      }
      checkHostFaults(block);
    }

    // Simulink ends the simulation
    refhost::clearDebuggedInstance();
    for (auto& block : blocks) {
      checkCall(block->call(107), 107);
      if (block->userData() != nullptr) fuzz::fault("a terminated block still holds its chart");
      checkHostFaults(*block);
      block->setSimStateSlot(nullptr);
    }
    if (refhost::lockCount() != 0) fuzz::fault("the module stays locked after every block ended");
  }
  fuzz::freshSession();
  fuzz::expectNothingLeaked(arraysBefore, allocationsBefore);
  return 0;
}
