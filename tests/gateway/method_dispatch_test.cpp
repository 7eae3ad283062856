// The Simulink method dispatch: every flag from 0 to 150 on a block whose slots are empty, on one
// whose slots the host filled, and on one after the installation pass of flag 111; the width and
// dimension methods by blockFlags bit 0; the SimState flags by the compliance field.
#include <map>
#include <string>
#include <vector>

#include "charts/chart_ops.h"
#include "simhost/reference_block.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::test::callBlock;

// What the host's own slot methods were called with, in order.
std::vector<std::string>& hostSlotCalls() {
  static std::vector<std::string> calls;
  return calls;
}
// The slot methods are plain functions without captures, so they have nowhere to keep a list of
// their own and share this one.
void note(const std::string& text) { hostSlotCalls().push_back(text); }
std::string portCall(const char* name, int port, int value) {
  return std::string(name) + "(" + std::to_string(port) + "," + std::to_string(value) + ")";
}
// Reads the first two entries, so a non-null dims must hold at least two; {3, 1} on port 2 gives
// "inDims(2,dims 3x1)".
std::string dimsCall(const char* name, int port, const int* dims) {
  return std::string(name) + "(" + std::to_string(port) + ",dims " +
         (dims ? std::to_string(dims[0]) + "x" + std::to_string(dims[1]) : "none") + ")";
}

// Fills every slot with a method of the host that only notes its call.
void fillHostSlots(host::BlockMethods& m) {
  m.mdlInitializeSampleTimes = [](host::SimBlock*) { note("mdlInitializeSampleTimes"); };
  m.mdlInitializeConditions = [](host::SimBlock*) { note("mdlInitializeConditions"); };
  m.mdlOutputs = [](host::SimBlock*, int) { note("mdlOutputs"); };
  m.mdlTerminate = [](host::SimBlock*) { note("mdlTerminate"); };
  m.mdlRTW = [](host::SimBlock*) { note("mdlRTW"); };
  m.mdlSetWorkWidths = [](host::SimBlock*) { note("mdlSetWorkWidths"); };
  m.mdlStart = [](host::SimBlock*) { note("mdlStart"); };
  m.mdlEnable = [](host::SimBlock*) { note("mdlEnable"); };
  m.mdlDisable = [](host::SimBlock*) { note("mdlDisable"); };
  m.mdlExtModeExec = [](host::SimBlock*) { note("mdlExtModeExec"); };
  m.mdlProcessParameters = [](host::SimBlock*) { note("mdlProcessParameters"); };
  m.mdlZeroCrossings = [](host::SimBlock*) { note("mdlZeroCrossings"); };
  m.mdlDerivatives = [](host::SimBlock*) { note("mdlDerivatives"); };
  m.mdlCheckParameters = [](host::SimBlock*) { note("mdlCheckParameters"); };
  m.mdlSetInputPortDataType = [](host::SimBlock*, int p, int v) { note(portCall("inType", p, v)); };
  m.mdlSetOutputPortDataType = [](host::SimBlock*, int p, int v) { note(portCall("outType", p, v)); };
  // One slot serves both the width flag and the dimension flag, and a null d marks the width call.
  // So flag 115 notes "inWidth(2,7)" and flag 126 "inDims(2,dims 3x1)".
  m.mdlSetInputPortWidthOrDimensions = [](host::SimBlock*, int p, int w, const int* d) {
    note(d ? dimsCall("inDims", p, d) : portCall("inWidth", p, w));
  };
  m.mdlSetOutputPortWidthOrDimensions = [](host::SimBlock*, int p, int w, const int* d) {
    note(d ? dimsCall("outDims", p, d) : portCall("outWidth", p, w));
  };
  m.mdlSetInputPortComplexSignal = [](host::SimBlock*, int p, int v) { note(portCall("inComplex", p, v)); };
  m.mdlSetOutputPortComplexSignal = [](host::SimBlock*, int p, int v) { note(portCall("outComplex", p, v)); };
  // std::to_string prints six decimals, which is why the table expects "0.500000" for a period of
  // 0.5.
  m.mdlSetInputPortSampleTime = [](host::SimBlock*, int p, double period, double offset) {
    note("inTime(" + std::to_string(p) + "," + std::to_string(period) + "," + std::to_string(offset) + ")");
  };
  m.mdlSetOutputPortSampleTime = [](host::SimBlock*, int p, double period, double offset) {
    note("outTime(" + std::to_string(p) + "," + std::to_string(period) + "," + std::to_string(offset) + ")");
  };
  m.mdlSetInputPortFrameData = [](host::SimBlock*, int p, int v) { note(portCall("inFrame", p, v)); };
  m.mdlSetDefaultPortDimensionInfo = [](host::SimBlock*) { note("defaultDims"); };
  m.mdlSetDefaultPortDataTypes = [](host::SimBlock*) { note("defaultTypes"); };
  m.mdlSetDefaultPortComplexSignals = [](host::SimBlock*) { note("defaultComplex"); };
  m.mdlInitializePropagationPass = [](host::SimBlock*, int p) {
    note("propagation(" + std::to_string(p) + ")");
  };
}

const std::string kDirectCall = "mdlInitializeSampleTimes in sfc_sf should never be called directly";
const std::string kInvalid = "Invalid flag encountered in simulink";
const std::string kVarHit =
    "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
    "mdlGetTimeOfNextVarHit routine";
// The blocks of this test show a chart of another machine, so every chart lookup fails.
const std::string kNotPresent =
    "The chart name Chart is not present in the compiled state machine. Cannot continue simulation.";

// What one flag left: the block's error status, the MATLAB error that ended the call, the host
// slot that ran.
struct Result {
  std::string status;
  std::string mexError;
  std::string hostCall;
  // All three texts are compared, so an expectation that fills one of them also demands that the
  // other two stayed empty.
  bool operator==(const Result&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "{status \"" << r.status << "\", error \"" << r.mexError << "\", host slot \""
             << r.hostCall << "\"}";
}
Result status(const std::string& text) { return {text, "", ""}; }
Result mexError(const std::string& text) { return {"", text, ""}; }
Result hostSlot(const std::string& call) { return {"", "", call}; }
const Result kNothing{};
// The name in the message follows the flag, not the slot: 115 and 126 share a slot but are refused
// under different names.
Result unexpected(const std::string& method) { return status("Unexpected call to " + method); }

// The three columns: slots empty; slots the host's; the host's after the installation pass.
struct Row {
  Result empty, host, installed;
};
Row all(const Result& r) { return {r, r, r}; }
// For methods the installation does not write: the host's own method runs before and after it, and
// an empty slot is refused.
Row hostOnly(const std::string& method, const std::string& call) {
  return {unexpected(method), hostSlot(call), hostSlot(call)};
}

// Every flag that is not an invalid one; all others answer the invalid-flag text.
const std::map<int, Row>& flagTable() {
  // The arguments in the slot texts are those sendFlag sets: port 2, value 7, period 0.5 and
  // offset 0.25. Where the host column is kNothing beside a refusal for empty slots, as for 102,
  // the filled slot lets the call through but the host's method is not run. Flag 117 likewise goes
  // to the chart lookup instead of the host's mdlStart. Flags 118, 119 and 134 do run the host's
  // method, until the installation has replaced it.
  static const std::map<int, Row> table = {
      {101, all(status(kDirectCall))},
      {102, {unexpected("mdlInitializeConditions"), kNothing, kNothing}},
      {103, all(status(kVarHit))},
      {104, all(kNothing)},
      {106, {unexpected("mdlDerivatives"), kNothing, kNothing}},
      {107, all(kNothing)},
      {108, all(kNothing)},
      {111, all(mexError(kNotPresent))},  // installs, then the lookup of method 111 fails
      {112, hostOnly("mdlCheckParameters", "mdlCheckParameters")},
      {113, hostOnly("mdlSetInputPortDataType", "inType(2,7)")},
      {114, hostOnly("mdlSetOutputPortDataType", "outType(2,7)")},
      {115, hostOnly("mdlSetInputPortWidth", "inWidth(2,7)")},
      {116, hostOnly("mdlSetOutputPortWidth", "outWidth(2,7)")},
      {117, {unexpected("mdlStart"), status(kNotPresent), status(kNotPresent)}},
      {118, {unexpected("mdlProcessParameters"), hostSlot("mdlProcessParameters"), mexError(kNotPresent)}},
      {119, {unexpected("mdlRTW"), hostSlot("mdlRTW"), kNothing}},
      {120, hostOnly("mdlSetInputPortComplexSignal", "inComplex(2,7)")},
      {121, hostOnly("mdlSetOutputPortComplexSignal", "outComplex(2,7)")},
      {122, hostOnly("mdlSetInputPortSampleTime", "inTime(2,0.500000,0.250000)")},
      {123, hostOnly("mdlSetOutputPortSampleTime", "outTime(2,0.500000,0.250000)")},
      {126, all(unexpected("mdlSetInputPortDimensionInfo"))},  // bit 0 clear
      {127, all(unexpected("mdlSetOutputPortDimensionInfo"))},
      {128, hostOnly("mdlSetInputPortFrameData", "inFrame(2,7)")},
      {131, hostOnly("mdlSetDefaultPortDimensionInfo", "defaultDims")},
      {132, hostOnly("mdlSetDefaultPortDataTypes", "defaultTypes")},
      {133, hostOnly("mdlSetDefaultPortComplexSignals", "defaultComplex")},
      {134, {unexpected("mdlExtModeExec"), hostSlot("mdlExtModeExec"), kNothing}},
      {139, {unexpected("mdlEnable"), kNothing, kNothing}},
      {140, {unexpected("mdlDisable"), kNothing, kNothing}},
      {142, hostOnly("mdlInitializePropagationPass", "propagation(2)")},
      {144, all(kNothing)},  // compliant, but no chart: nothing to save
      {145, all(unexpected("mdlSetSimState"))},  // the SimState slot is empty
  };
  return table;
}

// The fields not set here keep their defaults, and the tests rely on these: the default compliance
// lets flags 144 and 145 through, and the host's service entry is present.
BlockConfig otherMachineBlock() {
  BlockConfig config;
  config.machineName = "Elsewhere";
  config.path = "Quarvelin/Chart";
  return config;
}

enum class Column { Empty, Host, Installed };

// Sends `flag` to a new block prepared as the column says.
Result sendFlag(int flag, Column column) {
  Block block(otherMachineBlock());
  // The installed column starts from the host's slots too, so that those the installation leaves
  // alone can be seen still to be the host's.
  if (column != Column::Empty) fillHostSlots(block.methods());
  if (column == Column::Installed) {
    // The call is expected to fail: the slots are written first, and only then does the chart
    // lookup end it with an error. The preparation is complete all the same.
    Block::Outcome install = callBlock(block, 111);
    EXPECT_EQ(install.error, kNotPresent);
    // Any status read further down must come from the flag under test, not from the installation.
    block.clearErrorStatus();
  }
  // Set for every flag, also for those that take no arguments, so that one preparation serves the
  // whole table.
  block.setPortMethodArguments(2, 7, {3, 1}, 0.5, 0.25);
  // The list is shared by all blocks, so calls noted earlier must go before the flag is sent.
  hostSlotCalls().clear();
  Block::Outcome outcome = callBlock(block, flag);
  Result result{block.errorStatus(), outcome.failed ? outcome.error : "",
                hostSlotCalls().empty() ? "" : hostSlotCalls().front()};
  // The result holds only the first call; this check catches a flag that runs a second one.
  EXPECT_LE(hostSlotCalls().size(), 1u) << "flag " << flag;
  // The message is built only when the check fails, so front() is not reached on an empty list.
  EXPECT_TRUE(block.hostFaults().empty()) << "flag " << flag << ": " << block.hostFaults().front();
  return result;
}

class MethodDispatchTest : public ModuleTest {};

TEST_F(MethodDispatchTest, EveryFlagFrom0To150InEachStateOfTheSlots) {
  for (int flag = 0; flag <= 150; ++flag) {
    // A flag without a row must answer kInvalid in all three columns, so a newly supported flag
    // needs a row in the table. Each column gets a new block, which keeps one flag's effects away
    // from the next.
    auto found = flagTable().find(flag);
    Row row = found != flagTable().end() ? found->second : all(status(kInvalid));
    EXPECT_EQ(sendFlag(flag, Column::Empty), row.empty) << "flag " << flag << ", empty slots";
    EXPECT_EQ(sendFlag(flag, Column::Host), row.host) << "flag " << flag << ", host slots";
    EXPECT_EQ(sendFlag(flag, Column::Installed), row.installed) << "flag " << flag << ", installed";
  }
}

TEST_F(MethodDispatchTest, InstallationWritesTheThirteenSlotsAndLeavesTheOthers) {
  Block block(otherMachineBlock());
  fillHostSlots(block.methods());
  // A copy, since flag 111 writes into the block's own table.
  const host::BlockMethods before = block.methods();
  callBlock(block, 111);
  // A reference to the live table, so it would follow the second installation as well; that is why
  // a further copy is taken before installing again.
  const host::BlockMethods& after = block.methods();
  EXPECT_NE(after.mdlInitializeSampleTimes, before.mdlInitializeSampleTimes);
  EXPECT_NE(after.mdlInitializeConditions, before.mdlInitializeConditions);
  EXPECT_NE(after.mdlOutputs, before.mdlOutputs);
  EXPECT_NE(after.mdlTerminate, before.mdlTerminate);
  EXPECT_NE(after.mdlRTW, before.mdlRTW);
  EXPECT_NE(after.mdlSetWorkWidths, before.mdlSetWorkWidths);
  EXPECT_NE(after.mdlStart, before.mdlStart);
  EXPECT_NE(after.mdlEnable, before.mdlEnable);
  EXPECT_NE(after.mdlDisable, before.mdlDisable);
  EXPECT_NE(after.mdlExtModeExec, before.mdlExtModeExec);
  EXPECT_NE(after.mdlProcessParameters, before.mdlProcessParameters);
  EXPECT_NE(after.mdlZeroCrossings, before.mdlZeroCrossings);
  EXPECT_NE(after.mdlDerivatives, before.mdlDerivatives);
  // These three stand for the slots that stay with the host. The hostOnly rows of the flag table
  // cover the others by what they call.
  EXPECT_EQ(after.mdlCheckParameters, before.mdlCheckParameters);
  EXPECT_EQ(after.mdlSetInputPortWidthOrDimensions, before.mdlSetInputPortWidthOrDimensions);
  EXPECT_EQ(after.mdlInitializePropagationPass, before.mdlInitializePropagationPass);
  // installing again writes the same methods
  const host::BlockMethods once = after;
  callBlock(block, 111);
  EXPECT_EQ(block.methods().mdlStart, once.mdlStart);
  EXPECT_EQ(block.methods().mdlOutputs, once.mdlOutputs);
}

// With bit 0 set the roles swap: the width flags 115 and 116 are refused although the slot is
// filled, and 126 and 127 reach it with the dimensions. The flag table holds the opposite case,
// with the bit clear.
TEST_F(MethodDispatchTest, BlockFlagsBit0GivesTheSharedSlotToTheDimensionFlags) {
  struct Case {
    int flag;
    Result result;
  };
  const Case cases[] = {
      {115, unexpected("mdlSetInputPortWidth")},
      {116, unexpected("mdlSetOutputPortWidth")},
      {126, hostSlot("inDims(2,dims 3x1)")},
      {127, hostSlot("outDims(2,dims 3x1)")},
  };
  for (const Case& c : cases) {
    Block block(otherMachineBlock());
    fillHostSlots(block.methods());
    // The bit is added to the flags the block already has, so nothing else about it changes.
    block.setBlockFlags(block.blockFlags() | 0x1u);
    block.setPortMethodArguments(2, 7, {3, 1});
    hostSlotCalls().clear();
    Block::Outcome outcome = callBlock(block, c.flag);
    Result result{block.errorStatus(), outcome.error, hostSlotCalls().empty() ? "" : hostSlotCalls()[0]};
    EXPECT_EQ(result, c.result) << "flag " << c.flag;
  }
}

TEST_F(MethodDispatchTest, FlagsAreTruncatedAndValuesOutsideTheIntRangeAreInvalid) {
  struct Case {
    double flag;
    std::string status;
  };
  // 101.9 truncates to 101 and -0.5 to 0, which is itself an invalid flag. 2^32 + 101 does not fit
  // a 32-bit int, and for such values, as for NaN and infinity, the conversion to int is undefined
  // in C++, so the range has to be settled before converting.
  const Case cases[] = {
      {101.9, kDirectCall},
      {103.2, kVarHit},
      {-0.5, kInvalid},
      {4294967296.0 + 101.0, kInvalid},  // would wrap to 101
      {-4294967296.0 + 101.0, kInvalid},
      {1e300, kInvalid},
      {std::numeric_limits<double>::quiet_NaN(), kInvalid},
      {std::numeric_limits<double>::infinity(), kInvalid},
  };
  for (const Case& c : cases) {
    // The slots are empty here, which does not matter: the table gives 101, 103 and the invalid
    // flags the same answer in every column.
    Block block(otherMachineBlock());
    callBlock(block, c.flag);
    EXPECT_EQ(block.errorStatus(), c.status) << "flag " << c.flag;
  }
  // 2^32 + 111 installs nothing
  Block block(otherMachineBlock());
  callBlock(block, 4294967296.0 + 111.0);
  // The slot began empty and a real flag 111 would have filled it, so null proves that no
  // installation took place.
  EXPECT_EQ(block.methods().mdlStart, nullptr);
  EXPECT_EQ(block.errorStatus(), kInvalid);
}

// A chart stand-in with only the SimState operations.
struct SimStateChart {
  // Static because the operations are plain functions without an object to write to. The values
  // outlive a test, so a test must reset restored before relying on it. The pointer is kept for
  // comparison only and is not owned.
  static inline const host::mxArray* restored = nullptr;
  static inline double restoredValue = 0;
  static host::mxArray* get(host::SimBlock*) { return host::mxCreateDoubleScalar(42.0); }
  static void set(host::SimBlock*, const host::mxArray* state) {
    restored = state;
    // Read during the call, so the later check on the value does not depend on the array still
    // being alive.
    restoredValue = host::mxGetScalar(state);
  }
};

TEST_F(MethodDispatchTest, SimStateFlagsNeedComplianceThreeAndHandTheStateToTheHost) {
  // The remaining operations stay empty, so these flags must manage with the two set here.
  quarvelin::ChartOps ops{};
  ops.onGetSimState = SimStateChart::get;
  ops.onSetSimState = SimStateChart::set;
  // The list has neither low bit, each one alone, a higher bit, and 15, which contains both low
  // bits and is refused all the same. The field must therefore equal 3; testing its bits would not
  // do.
  for (unsigned compliance : {0u, 1u, 2u, 4u, 15u}) {
    BlockConfig config = otherMachineBlock();
    config.simStateCompliance = compliance;
    Block block(config);
    host::setUserData(block.sim(), &ops);
    callBlock(block, 144);
    EXPECT_EQ(block.errorStatus(), "Unexpected call to mdlGetSimState") << compliance;
    // A refused flag must leave no trace: no state in the slot and no request to the host.
    EXPECT_EQ(block.simStateSlot(), nullptr);
    EXPECT_TRUE(block.serviceRequests().empty());
    // The status of the refused 144 is still on the block, so this flag must replace it with its
    // own text.
    callBlock(block, 145);
    EXPECT_EQ(block.errorStatus(), "Unexpected call to mdlSetSimState") << compliance;
    // ops is a local of the test and the block holds only its address, so the pointer is taken out
    // again before the block is destroyed.
    host::setUserData(block.sim(), nullptr);
  }

  Block block(otherMachineBlock());
  host::setUserData(block.sim(), &ops);
  callBlock(block, 144);
  EXPECT_EQ(block.errorStatus(), "");
  ASSERT_NE(block.simStateSlot(), nullptr);
  EXPECT_EQ(host::mxGetScalar(block.simStateSlot()), 42.0);
  // The host is told once, by a request with code 152 whose detail shows a double array, the kind
  // SimStateChart::get creates.
  ASSERT_EQ(block.serviceRequests().size(), 1u);
  EXPECT_EQ(block.serviceRequests()[0].code, 152);
  EXPECT_EQ(block.serviceRequests()[0].detail, "double");

  // Cleared so that the check after flag 145 can be met only by a call of set made by that flag.
  SimStateChart::restored = nullptr;
  callBlock(block, 145);
  EXPECT_EQ(block.errorStatus(), "");
  // The same pointer, not just an equal value: the array in the slot is passed on without being
  // copied.
  EXPECT_EQ(SimStateChart::restored, block.simStateSlot());
  EXPECT_EQ(SimStateChart::restoredValue, 42.0);
  host::setUserData(block.sim(), nullptr);
}

// A block with no chart has no SimState to give: the empty slot still goes to the host.
TEST_F(MethodDispatchTest, GetSimStateWithoutChartHandsTheEmptySlotToTheHost) {
  Block block(otherMachineBlock());
  // The slot is filled beforehand so that null afterwards shows that flag 144 wrote to it; a slot
  // empty from the start would prove nothing.
  block.setSimStateSlot(host::mxCreateDoubleScalar(7.0));
  callBlock(block, 144);
  EXPECT_EQ(block.errorStatus(), "");
  EXPECT_EQ(block.simStateSlot(), nullptr);
  ASSERT_EQ(block.serviceRequests().size(), 1u);
  EXPECT_EQ(block.serviceRequests()[0].code, 152);
  EXPECT_EQ(block.serviceRequests()[0].value, 0);
  // The request is made even with nothing to save, and its detail tells this case from the
  // "double" of a real state.
  EXPECT_EQ(block.serviceRequests()[0].detail, "null");
}

TEST_F(MethodDispatchTest, GetSimStateWithoutHostServiceEntryStillFillsTheSlot) {
  quarvelin::ChartOps ops{};
  ops.onGetSimState = SimStateChart::get;
  BlockConfig config = otherMachineBlock();
  // Without the entry there is nobody to notify. The state must still reach the slot, and the
  // attempt must not be recorded as a host fault.
  config.hostServiceEntry = false;
  Block block(config);
  host::setUserData(block.sim(), &ops);
  callBlock(block, 144);
  ASSERT_NE(block.simStateSlot(), nullptr);
  EXPECT_EQ(host::mxGetScalar(block.simStateSlot()), 42.0);
  EXPECT_TRUE(block.hostFaults().empty());
  host::setUserData(block.sim(), nullptr);
}

}  // namespace
