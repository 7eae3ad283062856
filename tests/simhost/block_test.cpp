// The reference block: its host services and their record, the error status on the root,
// modes, flags, ports, parameters, the type registry, work vectors and the RTW writer.
#include <cstring>

#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

// These tests build a refhost::Block from a BlockConfig, drive it through the host:: calls that
// take the pointer from block.sim(), and read the effect back through the Block's own accessors.
// Calls the block cannot honour do not raise: they are collected in hostFaults(), so a test often
// checks that the list is empty before it makes a deliberate mistake. Where arrays change hands,
// refhost::liveArrays() is compared before and after to show who destroyed what. The configuration
// stays live after construction, and some tests change it through block.config() and expect the
// next host call to follow.
class BlockTest : public SimhostTest {};

// What goes into the detail text depends on the code: the fields of the struct for 32, the queried
// name for 101, the pointed-to byte for 197. For 0, 21, 98 and 31 it stays empty, even though 21
// is given a pointer.
TEST_F(BlockTest, ServiceRequestsAreRecordedWithWhatThePointerCarried) {
  refhost::BlockConfig config;
  config.handle = 7.5;
  config.serviceTypeIds = {{"BusType", 42}};
  // Each pair is a service code and the answer that the block gives for it, so code 98 returns 5
  // further down.
  config.serviceAnswers = {{98, 5}};
  refhost::Block block(config);
  host::SimBlock* s = block.sim();

  EXPECT_EQ(host::hostService(s, 0, 8, nullptr), 0);
  EXPECT_EQ(block.runTimeParameterCount(), 8);
  host::RunTimeParameterRecord record{3, 3, "p4", 0};
  host::hostService(s, 32, 0, &record);
  // Both queries start from -10, so an untouched field can be told from an answered one. The call
  // returns the same number that it leaves in typeId: 42 for the configured name, -10 for the
  // other.
  host::TypeNameQuery known{"BusType", -10}, unknown{"Nothing", -10};
  EXPECT_EQ(host::hostService(s, 101, 0, &known), 42);
  EXPECT_EQ(known.typeId, 42);
  EXPECT_EQ(host::hostService(s, 101, 0, &unknown), -10);
  EXPECT_EQ(unknown.typeId, -10) << "an unknown name keeps its preset";
  unsigned char one = 1;
  host::hostService(s, 197, 0, &one);
  double handle = 0;
  // This service answers through its pointer: handle goes from 0 to the configured 7.5, and the
  // record keeps nothing of it.
  host::hostService(s, 21, 0, &handle);
  EXPECT_EQ(handle, 7.5);
  EXPECT_EQ(host::hostService(s, 98, 1, nullptr), 5);
  host::hostService(s, 31, 1, nullptr);

  // The entries stand in call order, each holding the code, the integer argument and the detail. A
  // failed type lookup is recorded just like a successful one.
  std::vector<std::tuple<int, int, std::string>> expected = {
      {0, 8, ""},
      {32, 0, "dialogIndex=3 runTimeIndex=3 name=p4 dataTypeId=0"},
      {101, 0, "BusType"},
      {101, 0, "Nothing"},
      {197, 0, "1"},
      {21, 0, ""},
      {98, 1, ""},
      {31, 1, ""},
  };
  // The loop below indexes the record by the expected size, so a shorter record has to end the
  // test here.
  ASSERT_EQ(block.serviceRequests().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const refhost::ServiceRequest& r = block.serviceRequests()[k];
    EXPECT_EQ(std::tie(r.code, r.value, r.detail),
              std::tie(std::get<0>(expected[k]), std::get<1>(expected[k]), std::get<2>(expected[k])))
        << "request " << k;
  }
  // Asking for an unknown type name is an ordinary answer and does not count as a host fault.
  EXPECT_TRUE(block.hostFaults().empty());
  block.clearServiceRequests();
  EXPECT_TRUE(block.serviceRequests().empty());
}

TEST_F(BlockTest, TheRecordOfServiceRequestsKeepsItsFirstEntriesAndCountsTheRest) {
  // a block that lives long (a parameter update per step) must not grow without bound
  refhost::Block block;
  // The excess is odd on purpose. The value sent alternates between 0 and 1, so the last kept
  // entry (capacity - 1) and the last one sent (capacity + 4) have opposite parity, and the check
  // on back() would fail if the newest entry had replaced it.
  const std::size_t extra = 5;
  for (std::size_t k = 0; k < refhost::kRecordCapacity + extra; ++k)
    host::hostService(block.sim(), 31, static_cast<int>(k % 2), nullptr);
  ASSERT_EQ(block.serviceRequests().size(), refhost::kRecordCapacity);
  EXPECT_EQ(block.serviceRequests().back().value, static_cast<int>((refhost::kRecordCapacity - 1) % 2));
  EXPECT_EQ(block.serviceRequestsDropped(), extra);
  // Clearing resets the count of dropped requests and also makes room, so the next request is
  // recorded again.
  block.clearServiceRequests();
  EXPECT_EQ(block.serviceRequestsDropped(), 0u);
  host::hostService(block.sim(), 31, 1, nullptr);
  EXPECT_EQ(block.serviceRequests().size(), 1u);
}

TEST_F(BlockTest, AServiceRequestWithoutTheEntryIsAFault) {
  refhost::BlockConfig config;
  // Without the entry a request is neither recorded nor answered from the configuration. It
  // becomes one host fault, which is why hasHostService is there to be asked first.
  config.hostServiceEntry = false;
  refhost::Block block(config);
  EXPECT_FALSE(host::hasHostService(block.sim()));
  host::hostService(block.sim(), 31, 1, nullptr);
  EXPECT_TRUE(block.serviceRequests().empty());
  ASSERT_EQ(block.hostFaults().size(), 1u);
}

TEST_F(BlockTest, TheSimStateServiceTakesTheArrayOverAndDropsTheOldOne) {
  refhost::Block block;
  int before = refhost::liveArrays();
  inMexCall([&] {
    host::mxArray* first = host::mxCreateCellMatrix(2, 1);
    // The slot already holds the first array when the service is handed that same array, so taking
    // it over must not destroy it as the old state.
    host::setSimStateSlot(block.sim(), first);
    host::hostService(block.sim(), 152, 0, first);
    EXPECT_EQ(block.simStateSlot(), first);
    host::mxArray* second = host::mxCreateCellMatrix(4, 1);
    host::hostService(block.sim(), 152, 0, second);
    EXPECT_EQ(block.simStateSlot(), second);
    EXPECT_EQ(host::simStateSlot(block.sim()), second);
  });
  // Two cells were made and one remains. The count is read after the MEX call has ended, so it
  // also shows that the kept state outlives the call that created it.
  EXPECT_EQ(refhost::liveArrays(), before + 1) << "the first state was dropped, the second kept";
  ASSERT_EQ(block.serviceRequests().size(), 2u);
  // For this service the detail is the class of the array that was passed.
  EXPECT_EQ(block.serviceRequests()[0].detail, "cell");
  // a test-provided state replaces the slot's
  block.setSimStateSlot(host::mxCreateDoubleScalar(1));
  // The scalar came in and the second cell went out, so the count does not move.
  EXPECT_EQ(refhost::liveArrays(), before + 1);
}

TEST_F(BlockTest, TheErrorStatusIsKeptByReferenceOnTheRootAndClearsHostFlag0x1000) {
  refhost::BlockConfig config;
  // 0x9000 is 0x8000 | 0x1000. Setting the error on the root takes 0x1000 away there and leaves
  // 0x8000, while the block's own flags keep both bits.
  config.hostFlags = 0x9000;
  // The root's path is the part before the first slash, here "Model".
  config.path = "Model/sub/chart";
  refhost::Block block(config);
  host::SimBlock* root = host::rootBlock(block.sim());
  EXPECT_EQ(root, block.rootSim());
  EXPECT_NE(root, block.sim());
  // The root is its own root, so a caller may pass either pointer and end up at the same place.
  EXPECT_EQ(host::rootBlock(root), root);
  EXPECT_STREQ(host::blockPath(root), "Model");
  EXPECT_STREQ(host::blockPath(block.sim()), "Model/sub/chart");

  char buffer[32] = "first";
  host::setErrorStatus(root, buffer);
  EXPECT_EQ(block.currentErrorStatus(), "first");
  // Only the buffer changes here, with no further host call. The new text shows up because the
  // root holds the address, so a module's message buffer has to stay alive as long as the status
  // is set.
  std::strcpy(buffer, "second");
  EXPECT_EQ(block.currentErrorStatus(), "second") << "the text is kept by reference";
  EXPECT_EQ(block.rootHostFlags(), 0x8000u);
  EXPECT_EQ(block.hostFlags(), 0x9000u);
  EXPECT_EQ(block.errorStatus(), "") << "copied only when a call returns";
  block.clearErrorStatus();
  EXPECT_EQ(block.currentErrorStatus(), "");
}

TEST_F(BlockTest, ModesFollowTheRunModeAndBuildKind) {
  struct Case {
    int runMode, buildKind;
    bool codeGeneration, externalMode;
  };
  // In these rows code generation needs run mode 2 together with build kind 1, 3 or 4. Run mode 3
  // is external mode instead, and run mode 1 is neither, although both rows use build kind 1.
  const Case cases[] = {
      {0, 0, false, false}, {2, 0, false, false}, {2, 1, true, false}, {2, 2, false, false},
      {2, 3, true, false},  {2, 4, true, false},  {2, 5, false, false}, {3, 1, false, true},
      {1, 1, false, false},
  };
  for (const Case& c : cases) {
    refhost::BlockConfig config;
    config.runMode = c.runMode;
    config.buildKind = c.buildKind;
    refhost::Block block(config);
    EXPECT_EQ(host::isCodeGeneration(block.sim()), c.codeGeneration) << c.runMode << "/" << c.buildKind;
    EXPECT_EQ(host::isExternalMode(block.sim()), c.externalMode) << c.runMode << "/" << c.buildKind;
  }
}

TEST_F(BlockTest, BlockFlagsCarryTheComplianceFieldClearOfTheModuleBits) {
  refhost::BlockConfig config;
  config.simStateCompliance = 3;
  config.portMethodsTakeDimensions = true;
  refhost::Block block(config);
  std::uint32_t flags = host::blockFlags(block.sim());
  // The compliance value occupies bits 4 to 7, so 3 is stored as 0x30. Bit 0 reports that port
  // methods take dimensions.
  EXPECT_EQ((flags >> 4) & 0xFu, 3u);
  EXPECT_EQ(flags & 1u, 1u);
  // The added bits are 8, 10 and 14, all above the field. They are combined with the flags just
  // read because the setter replaces the whole word.
  host::setBlockFlags(block.sim(), flags | 0x100u | 0x400u | 0x4000u);
  EXPECT_EQ((block.blockFlags() >> 4) & 0xFu, 3u) << "the module's bits leave the field alone";
  // 2 << 4 is 0x20. Had it been merged with the earlier 0x30 the field would still read 3, so the
  // 2 proves replacement.
  block.setBlockFlags(2u << 4);
  EXPECT_EQ((host::blockFlags(block.sim()) >> 4) & 0xFu, 2u);
}

TEST_F(BlockTest, PortsAnswerTheirSignalsOrNull) {
  refhost::BlockConfig config;
  config.inputWidths = {4, 2, 2};
  config.inputHasSignal = {true, false, true};
  config.inputDirectFeedThrough = {true, true, false};
  refhost::Block block(config);
  host::SimBlock* s = block.sim();
  EXPECT_EQ(host::inputPortCount(s), 3);
  EXPECT_EQ(host::outputPortCount(s), 2);
  // The value is written on the block's side and read through the host pointer, which shows that
  // both use the same storage.
  block.input(0)[3] = 9;
  EXPECT_EQ(host::inputPortSignal(s, 0)[3], 9);
  EXPECT_EQ(host::inputPortSignal(s, 1), nullptr) << "configured without a signal";
  EXPECT_EQ(host::outputPortSignal(s, 1), block.output(1).data());
  // The list is read on each call, so changing it now affects a block that already exists.
  block.config().outputHasSignal = {true, false};
  EXPECT_EQ(host::outputPortSignal(s, 1), nullptr) << "configured without a signal";
  EXPECT_EQ(host::outputPortSignal(s, 0), block.output(0).data());
  block.config().outputHasSignal.clear();
  EXPECT_TRUE(host::inputPortDirectFeedThrough(s, 1));
  EXPECT_FALSE(host::inputPortDirectFeedThrough(s, 2));
  // 7 is binary 111. The field keeps its low two bits, which gives 3.
  host::setInputPortOptimFlags(s, 2, 7);
  EXPECT_EQ(block.inputOptimFlags(2), 3u) << "a 2-bit field";
  host::setOutputPortOptimFlags(s, 1, 1);
  EXPECT_EQ(host::outputPortOptimFlags(s, 1), 1u);
  host::setInputPortExpressionable(s, 0, true);
  EXPECT_TRUE(block.inputExpressionable(0));
  // A port configured without a signal answers null without a fault. The indices 3 and -1 below
  // answer null too, but each adds a fault.
  EXPECT_TRUE(block.hostFaults().empty());
  EXPECT_EQ(host::inputPortSignal(s, 3), nullptr);
  EXPECT_EQ(host::inputPortSignal(s, -1), nullptr);
  EXPECT_EQ(block.hostFaults().size(), 2u) << "out-of-range ports are host faults";

  // The getters below name no port or value, so the arguments of a port method are staged on the
  // block first: port 1, value 6, dimensions 2 by 3, period 0.1 and offset 0.05.
  block.setPortMethodArguments(1, 6, {2, 3}, 0.1, 0.05);
  double period = 0, offset = 0;
  host::proposedSampleTime(s, &period, &offset);
  EXPECT_EQ(host::methodPortIndex(s), 1);
  EXPECT_EQ(host::proposedPortValue(s), 6);
  EXPECT_EQ(host::proposedDimensions(s)[1], 3);
  EXPECT_EQ(period, 0.1);
  EXPECT_EQ(offset, 0.05);
  block.setTime(2.5, 2.0, false);
  EXPECT_EQ(host::currentTime(s), 2.5);
  EXPECT_EQ(host::stepStartTime(s), 2.0);
  EXPECT_FALSE(host::isMajorTimeStep(s));
}

TEST_F(BlockTest, DialogParametersBelongToTheBlock) {
  int before = refhost::liveArrays();
  {
    // The inner scope ends the block before the last check, so that its destructor is covered by
    // the count.
    refhost::Block block;
    block.setDialogParameters({host::mxCreateDoubleScalar(1), host::mxCreateDoubleScalar(2)});
    EXPECT_EQ(host::dialogParameterCount(block.sim()), 2);
    EXPECT_EQ(refhost::liveArrays(), before + 2);
    block.setDialogParameter(0, host::mxCreateDoubleScalar(3));
    EXPECT_EQ(refhost::liveArrays(), before + 2) << "the replaced parameter is destroyed";
    EXPECT_EQ(host::mxGetScalar(host::dialogParameter(block.sim(), 0)), 3);
    // parameters survive the end of a MEX call: they are persistent
    inMexCall([&] { EXPECT_EQ(host::mxGetScalar(host::dialogParameter(block.sim(), 1)), 2); });
    EXPECT_EQ(refhost::liveArrays(), before + 2);
    // An index past the last parameter answers null.
    EXPECT_EQ(host::dialogParameter(block.sim(), 2), nullptr);
    block.setRunTimeParameterNeedsUpdate(1, true);
    EXPECT_TRUE(host::runTimeParameterNeedsUpdate(block.sim(), 1));
    EXPECT_FALSE(host::runTimeParameterNeedsUpdate(block.sim(), 0));
  }
  EXPECT_EQ(refhost::liveArrays(), before) << "the block destroys its parameters";
}

TEST_F(BlockTest, TheTypeRegistryAnswersMinus10WhenItFails) {
  refhost::BlockConfig config;
  config.knownTypeIds = {{"KnownType", 50}};
  refhost::Block block(config);
  host::SimBlock* s = block.sim();
  EXPECT_EQ(host::lookupTypeId(s, "KnownType"), 50);
  EXPECT_EQ(host::lookupTypeId(s, "NewType"), -10);
  // New names are numbered upwards from 20 in order of registration, while configured names keep
  // the id they were given.
  EXPECT_EQ(host::registerTypeName(s, "NewType"), 20);
  EXPECT_EQ(host::registerTypeName(s, "Other"), 21);
  EXPECT_EQ(host::lookupTypeId(s, "NewType"), 20) << "a registered name is found";
  // Success is reported by returning the id itself, so a caller has to compare with -10 and not
  // with zero.
  EXPECT_EQ(host::setTypeSize(s, 20, 16), 20);
  // Only names registered through the host are listed. The configured "KnownType" is found by
  // lookup but does not appear here.
  EXPECT_EQ(block.registeredTypes(), (std::vector<std::pair<std::string, int>>{{"NewType", 20}, {"Other", 21}}));
  EXPECT_EQ(block.typeSizes(), (std::vector<std::pair<int, int>>{{20, 16}}));
  EXPECT_EQ(host::ssRegisterDataTypeFxpFSlopeFixExpBias(s, 1, 16, 0.5, -3, 0.25, 0), 30);
  ASSERT_EQ(block.fixedPointRegistrations().size(), 1u);
  EXPECT_EQ(block.fixedPointRegistrations()[0].wordLength, 16);
  EXPECT_EQ(block.fixedPointRegistrations()[0].exponent, -3);
  EXPECT_EQ(block.fixedPointRegistrations()[0].bias, 0.25);

  block.config().typeRegistrationFails = true;
  block.config().typeSizeFails = true;
  EXPECT_EQ(host::registerTypeName(s, "Third"), -10);
  // Id 21 was registered above, so the -10 comes from the configured failure and not from an
  // unknown id.
  EXPECT_EQ(host::setTypeSize(s, 21, 4), -10);
  block.config().typeRegistry = false;
  EXPECT_EQ(host::lookupTypeId(s, "KnownType"), -10) << "no registry at all";
}

TEST_F(BlockTest, WorkVectorsKeepWhatTheModuleSet) {
  refhost::Block block;
  host::SimBlock* s = block.sim();
  // The block remembers whether a count was ever set, apart from what the count is.
  EXPECT_FALSE(block.dworkCountSet());
  host::setDWorkCount(s, 2);
  EXPECT_EQ(host::dworkCount(s), 2);
  char name[] = "dw";
  host::setDWorkWidth(s, 1, 6);
  host::setDWorkDataType(s, 1, 30);
  host::setDWorkComplex(s, 1, true);
  host::setDWorkName(s, 1, name);
  host::setDWorkUploadFlag(s, 1, true);
  // 6 is binary 110, and its low two bits make 2.
  host::setDWorkResolve(s, 1, 6);
  host::setDWorkBitWidth(s, 1, 12);
  const refhost::DWorkRecord& d = block.dworks()[1];
  EXPECT_EQ(d.width, 6);
  EXPECT_EQ(d.dataTypeId, 30);
  EXPECT_TRUE(d.complex);
  // Both sides are char pointers, so this compares addresses and not text. The name's storage has
  // to outlive its use by the block.
  EXPECT_EQ(host::dworkName(s, 1), name) << "the block keeps the pointer";
  EXPECT_TRUE(host::dworkUploadFlag(s, 1));
  EXPECT_EQ(d.resolve, 2) << "a 2-bit field";
  EXPECT_EQ(d.bitWidth, 12);
  EXPECT_TRUE(block.hostFaults().empty());
  // With a count of 2 the valid indices are 0 and 1, so index 2 is a fault.
  host::setDWorkWidth(s, 2, 1);
  EXPECT_EQ(block.hostFaults().size(), 1u);

  refhost::BlockConfig none;
  none.dworkInfo = false;
  refhost::Block without(none);
  EXPECT_FALSE(host::hasDWorkInfo(without.sim()));
  // Without work vector information even setting the count is a fault.
  host::setDWorkCount(without.sim(), 1);
  EXPECT_EQ(without.hostFaults().size(), 1u);
}

TEST_F(BlockTest, TheRtwWriterRecordsEachPair) {
  refhost::Block block;
  EXPECT_EQ(host::rtwWriter(block.sim(), 1, "StateflowChartType", "Embedded MATLAB", 0, 1, 1), 1);
  double values[] = {1.5, 2, 3, 4};
  // The writer reads rows times columns values, here 2 * 2 = 4, and the record joins them with
  // commas.
  host::rtwWriter(block.sim(), 5, "Matrix", values, 0, 2, 2);
  ASSERT_EQ(block.rtwPairs().size(), 2u);
  const auto& text = block.rtwPairs()[0];
  EXPECT_EQ(text.name, "StateflowChartType");
  EXPECT_EQ(text.value, "Embedded MATLAB");
  EXPECT_EQ(std::tie(text.valueType, text.dataType, text.rows, text.columns), std::make_tuple(1, 0, 1, 1));
  EXPECT_EQ(block.rtwPairs()[1].value, "1.5,2,3,4");
}

}  // namespace
}  // namespace simhost_test
