// Work-vector and data type registration: widths, built-in, fixed-point and named types, the
// code-generation settings and the names they own; the machine-parented data and the stack size.
#include <cstdint>
#include <string>
#include <vector>

#include "sfunction/sfunction.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::BlockConfig;
using refhost::sfMissing;
using refhost::sfNumbers;
using refhost::sfValue;
using refhost::setOptimizationAnswer;
using refhost::test::charRow;
using refhost::test::doubleRow;
using refhost::test::inMexCall;
using refhost::test::trappedMessage;

// Handed over as the chart key in the machine-parented tests. The machineDataVarInfo query must
// not carry it but an empty key.
constexpr const char* kKey = "kvzN6WM36u6sh2EC7OV0CH";

// One work vector of a description; a field left out is not in the struct at all when no
// vector of the description sets it.
struct Vector {
  // Raw pointers that nothing here frees: description() hands them to a struct array, which then
  // owns them. Copying a Vector copies the pointers, not the arrays, so one Vector may go into one
  // description only.
  std::vector<std::pair<std::string, host::mxArray*>> fields;
  // Returns the object itself so that calls can be chained on a temporary Vector{}, which is
  // copied into the list before it ends.
  Vector& with(const std::string& name, host::mxArray* value) {
    fields.emplace_back(name, value);
    return *this;
  }
  // A literal 0 fits this overload and both pointer overloads equally well and does not compile,
  // so a zero has to be written as 0.0.
  Vector& with(const std::string& name, double value) { return with(name, host::mxCreateDoubleScalar(value)); }
  Vector& with(const std::string& name, const char* text) { return with(name, host::mxCreateString(text)); }
};

// A 1-by-n struct array of the vectors (owned by the caller).
host::mxArray* description(std::vector<Vector> vectors) {
  // Starts without fields; each is added when a vector first uses it. An empty list gives a 1-by-0
  // array, the case of a block without work vectors.
  host::mxArray* array = host::mxCreateStructMatrix(1, vectors.size(), 0, nullptr);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    for (auto& [name, value] : vectors[i].fields) {
      // mxGetFieldNumber answers -1 for an unknown name. mxAddField adds the field to all
      // elements, so vectors that do not set it hold an empty entry: with isComplex given for the
      // first of three vectors only, the other two read as null.
      if (host::mxGetFieldNumber(array, name.c_str()) < 0) host::mxAddField(array, name.c_str());
      // The array takes over the value, so destroying the array later frees it too.
      host::mxSetField(array, i, name.c_str(), value);
    }
  }
  return array;
}

// In this mode registration also sets upload flag, name, resolve setting and bit width. A default
// Block counts as a simulation and gets width, type and complexity only.
BlockConfig generatingCode() {
  BlockConfig config;
  config.runMode = 2;
  config.buildKind = 1;
  return config;
}

// Registers `vectors` on the block in one call; the message of a raise, "" otherwise.
std::string registerOn(Block& block, std::vector<Vector> vectors) {
  host::mxArray* array = description(std::move(vectors));
  // Trapping the raise here lets the description be destroyed on the next line whether or not the
  // registration failed.
  std::string message = trappedMessage([&] { quarvelin::registerDWorks(block.sim(), array); });
  // The description is gone before a test looks at the block. Names read afterwards must therefore
  // be copies that the block owns, not pointers into this array.
  host::mxDestroyArray(array);
  return message;
}

class DWorkRegistrationTest : public ModuleTest {};

TEST_F(DWorkRegistrationTest, WidthsTypesAndSettingsOfGeneratedCode) {
  BlockConfig config = generatingCode();
  config.fixedPointTypeId = 31;
  config.serviceTypeIds = {{"MyBus", 40}};
  Block block(config);
  // A size held as int32 rather than double: reading its bytes as doubles would not give 3 and 4.
  host::mxArray* int32Size = host::mxCreateNumericMatrix(1, 2, host::mxINT32_CLASS, host::mxREAL);
  static_cast<std::int32_t*>(host::mxGetData(int32Size))[0] = 3;
  static_cast<std::int32_t*>(host::mxGetData(int32Size))[1] = 4;
  // The widths are products of the size entries: 2 * 3 = 6 for the first vector, 1 for the empty
  // size of the second and 3 * 4 = 12 for the third.
  ASSERT_EQ(registerOn(block,
                       {Vector{}
                            .with("size", doubleRow({2, 3}))
                            .with("type", "double")
                            .with("isComplex", 1.0)
                            .with("extModeUpload", 1.0)
                            .with("varName", "x_state")
                            .with("resolveToSignalObject", 1.0)
                            .with("bitWidth", 16.0),
                        Vector{}
                            .with("size", doubleRow({}))
                            .with("type", "fixpt")
                            .with("extModeUpload", 1.0)
                            .with("isSigned", 1.0)
                            .with("wordLength", 16.0)
                            .with("slope", 0.125)
                            .with("exponent", -3.0)
                            .with("bias", 0.5)
                            .with("varName", "fx")
                            .with("resolveToSignalObject", 0.0)
                            .with("bitWidth", 0.0),
                        Vector{}
                            .with("size", int32Size)
                            .with("type", "MyBus")
                            .with("extModeUpload", host::mxCreateLogicalScalar(true))
                            .with("varName", "bus")}),
            "");
  ASSERT_TRUE(block.dworkCountSet());
  const std::vector<refhost::DWorkRecord>& d = block.dworks();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].width, 6);
  EXPECT_EQ(d[0].dataTypeId, 0);
  EXPECT_TRUE(d[0].complex);
  EXPECT_TRUE(d[0].upload) << "a double keeps its upload flag";
  EXPECT_STREQ(d[0].name, "x_state");
  // The setting has separate values for yes and no: 1.0 in the description becomes 1 and 0.0
  // becomes 2, which leaves 0 for a record that was never given one.
  EXPECT_EQ(d[0].resolve, 1);
  EXPECT_EQ(d[0].bitWidth, 16);

  EXPECT_EQ(d[1].width, 1) << "an empty size";
  EXPECT_EQ(d[1].dataTypeId, 31);
  EXPECT_FALSE(d[1].upload) << "fixed point never keeps it";
  EXPECT_EQ(d[1].resolve, 2);
  EXPECT_EQ(d[1].bitWidth, 0);
  ASSERT_EQ(block.fixedPointRegistrations().size(), 1u);
  const refhost::FixedPointRegistration& fx = block.fixedPointRegistrations()[0];
  EXPECT_EQ(fx.isSigned, 1);
  EXPECT_EQ(fx.wordLength, 16);
  EXPECT_EQ(fx.slope, 0.125);
  EXPECT_EQ(fx.exponent, -3);
  EXPECT_EQ(fx.bias, 0.5);
  EXPECT_EQ(fx.obeyDataTypeOverride, 0);

  EXPECT_EQ(d[2].width, 12) << "an int32 size read by its class";
  EXPECT_EQ(d[2].dataTypeId, 40) << "answered by service 101";
  EXPECT_FALSE(d[2].upload) << "a named type never keeps it";
  EXPECT_FALSE(d[2].complex) << "a missing field counts as 0";
  // The named type is in the last vector, so its query must be the last service request of the
  // registration.
  EXPECT_EQ(block.serviceRequests().back().code, 101);
  EXPECT_EQ(block.serviceRequests().back().detail, "MyBus");

  // Releasing must also clear the pointers, so that a later release or set-up does not free the
  // same name twice.
  inMexCall([&] { quarvelin::releaseDWorkNames(block.sim()); });
  for (const refhost::DWorkRecord& record : block.dworks()) EXPECT_EQ(record.name, nullptr);
}

TEST_F(DWorkRegistrationTest, ANamedTypeGoesFromTheServiceToTheLookupToARegistration) {
  BlockConfig config = generatingCode();
  config.knownTypeIds = {{"Known", 25}};
  // Differs from 25, so the identifier alone tells whether a type was looked up or newly
  // registered.
  config.firstRegisteredTypeId = 50;
  Block block(config);
  // "Known" is not answered by service 101, whose identifier then stays at its preset -10
  ASSERT_EQ(registerOn(block, {Vector{}.with("type", "Known"),
                               Vector{}.with("type", "Fresh").with("typeSize", 24.0)}),
            "");
  EXPECT_EQ(block.dworks()[0].dataTypeId, 25);
  EXPECT_EQ(block.dworks()[1].dataTypeId, 50);
  // Only the newly registered type is given its typeSize, 24; for a type that the lookup already
  // knows no size is set.
  EXPECT_EQ(block.typeSizes(), (std::vector<std::pair<int, int>>{{50, 24}}));
  EXPECT_EQ(block.dworks()[0].name, nullptr) << "a missing name is none";
}

TEST_F(DWorkRegistrationTest, ATypeNothingResolvesRaisesAndKeepsTheVectorsBeforeIt) {
  BlockConfig config = generatingCode();
  config.typeRegistrationFails = true;
  Block block(config);
  // The failing type stands in the middle, so the test sees both what was done before it and what
  // was left undone after it.
  EXPECT_EQ(registerOn(block, {Vector{}.with("type", "uint8").with("size", 5.0),
                               Vector{}.with("type", "Nowhere"), Vector{}.with("type", "int8")}),
            "Failed to register type 'Nowhere' with Simulink.");
  // The count for all three vectors is set before their types are resolved, so three records exist
  // although registration stopped at the second.
  ASSERT_EQ(block.dworks().size(), 3u);
  EXPECT_EQ(block.dworks()[0].dataTypeId, 3);
  EXPECT_EQ(block.dworks()[0].width, 5);
  // An int8 that had been registered would show 2 here.
  EXPECT_EQ(block.dworks()[2].dataTypeId, 0) << "registration stopped at the failing type";
}

TEST_F(DWorkRegistrationTest, BuiltInTypeIdentifiers) {
  Block block(generatingCode());
  const std::vector<std::pair<const char*, int>> types = {
      {"double", 0}, {"single", 1}, {"int8", 2},   {"uint8", 3},   {"int16", 4},
      {"uint16", 5}, {"int32", 6},  {"uint32", 7}, {"boolean", 8}, {"vector_of_void_pointers", 11}};
  std::vector<Vector> vectors;
  for (const auto& type : types) vectors.push_back(Vector{}.with("type", type.first));
  // All types go in as one description, so record i belongs to entry i of the table.
  ASSERT_EQ(registerOn(block, vectors), "");
  for (std::size_t i = 0; i < types.size(); ++i)
    EXPECT_EQ(block.dworks()[i].dataTypeId, types[i].second) << types[i].first;
  // Built-in names must be settled without registering a type with the host.
  EXPECT_TRUE(block.registeredTypes().empty());
}

TEST_F(DWorkRegistrationTest, OutsideCodeGenerationOnlyWidthTypeAndComplexityAreSet) {
  Block block;  // a simulation
  // The vector sets the same seven fields as the first one of the generated-code test, so any
  // difference in the record comes from the mode of the block.
  ASSERT_EQ(registerOn(block, {Vector{}
                                   .with("size", doubleRow({2, 2}))
                                   .with("type", "double")
                                   .with("isComplex", 1.0)
                                   .with("extModeUpload", 1.0)
                                   .with("varName", "x")
                                   .with("resolveToSignalObject", 1.0)
                                   .with("bitWidth", 8.0)}),
            "");
  const refhost::DWorkRecord& d = block.dworks()[0];
  EXPECT_EQ(d.width, 4);
  EXPECT_TRUE(d.complex);
  EXPECT_FALSE(d.upload);
  EXPECT_EQ(d.name, nullptr);
  // 0 means untouched; with code generation this vector would have got 1.
  EXPECT_EQ(d.resolve, 0);
  EXPECT_EQ(d.bitWidth, 0);
}

TEST_F(DWorkRegistrationTest, AnEmptyDescriptionRegistersNothing) {
  Block block(generatingCode());
  ASSERT_EQ(registerOn(block, {}), "");
  // With no vectors the count is not set at all, which differs from setting it to 0.
  EXPECT_FALSE(block.dworkCountSet());
}

TEST_F(DWorkRegistrationTest, ARepeatedSetUpFreesTheNamesItReplaces) {
  Block block(generatingCode());
  // Taken after the block is built, so that only the names count in the differences below.
  const int allocationsAtStart = refhost::liveAllocations();
  ASSERT_EQ(registerOn(block, {Vector{}.with("type", "double").with("varName", "first")}), "");
  ASSERT_EQ(registerOn(block, {Vector{}.with("type", "double").with("varName", "second")}), "");
  EXPECT_STREQ(block.dworks()[0].name, "second");
  // One name is alive, not two: the second set-up has freed "first" before putting "second" in its
  // place.
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart + 1);
  inMexCall([&] { quarvelin::releaseDWorkNames(block.sim()); });
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart);
}

// A repeated set-up that describes fewer work vectors gives up the names of the ones it drops.
TEST_F(DWorkRegistrationTest, ARepeatedSetUpWithFewerVectorsFreesTheNamesItDrops) {
  Block block(generatingCode());
  const int allocationsAtStart = refhost::liveAllocations();
  ASSERT_EQ(registerOn(block, {Vector{}.with("type", "double").with("varName", "a"),
                               Vector{}.with("type", "double").with("varName", "b"),
                               Vector{}.with("type", "double").with("varName", "c")}),
            "");
  // The one new vector replaces "a" and drops the records of "b" and "c". Their names have to be
  // freed before the count shrinks, because afterwards no record leads to them.
  ASSERT_EQ(registerOn(block, {Vector{}.with("type", "double").with("varName", "d")}), "");
  ASSERT_EQ(block.dworks().size(), 1u);
  EXPECT_STREQ(block.dworks()[0].name, "d");
  // Three names became one; a set-up that freed only the replaced name would leave three alive.
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart + 1);
  inMexCall([&] { quarvelin::releaseDWorkNames(block.sim()); });
  EXPECT_EQ(refhost::liveAllocations(), allocationsAtStart);
}

TEST_F(DWorkRegistrationTest, MachineParentedDataNameTheBlockByItsAddressInTwoWords) {
  BlockConfig config = generatingCode();
  config.serviceTypeIds = {};
  Block block(config);
  setOptimizationAnswer("dworkInfo", sfValue([] {
                          return description({Vector{}.with("type", "int16").with("size", 3.0)});
                        }));
  setOptimizationAnswer("machineDataVarInfo", sfMissing());
  // The fraction shows how the size is converted: 512.9 is cut to 512, not rounded to 513.
  setOptimizationAnswer("requiredStackSize", sfNumbers({512.9}));
  ASSERT_EQ(trappedMessage([&] {
              quarvelin::registerMachineParentedDWorks(block.sim(), kKey,
                                                       quarvelin::machineOptimizationInfo(), 2);
            }),
            "");
  EXPECT_EQ(block.dworks()[0].dataTypeId, 4);
  EXPECT_EQ(block.dworks()[0].width, 3);
  ASSERT_EQ(refhost::machineParentedDworkCalls().size(), 1u);
  const refhost::MachineParentedDworkCall& call = refhost::machineParentedDworkCalls()[0];
  // Widened to 64 bits first, so that the shift by 32 below is also defined where pointers have 32
  // bits; the high word is then 0.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block.sim()));
  EXPECT_EQ(call.ptrClass, "uint32");
  // The low word comes first: an address 0x212345678 would be passed as 0x12345678 and then 0x2.
  EXPECT_EQ(call.ptrWords, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(address),
                                                       static_cast<std::uint32_t>(address >> 32)}));
  EXPECT_EQ(call.varInfoClass, "double") << "a missing answer is passed on as an empty double";
  EXPECT_EQ(call.varInfoElements, 0u);
  // The stack size is requested after the work vectors and the machine-parented data, so it is the
  // last service request.
  const refhost::ServiceRequest& last = block.serviceRequests().back();
  EXPECT_EQ(last.code, 203);
  EXPECT_EQ(last.value, 512);
  // the machine-parented query names no chart
  bool sawMachineQuery = false;
  // The flag is needed because the checks inside the loop would pass unnoticed if the query had
  // never been made.
  for (const refhost::SfCall& sf : refhost::sfCalls()) {
    if (sf.property != "machineDataVarInfo") continue;
    sawMachineQuery = true;
    EXPECT_EQ(sf.chartKey, "");
    EXPECT_EQ(sf.chartFileNumber, 0);
  }
  EXPECT_TRUE(sawMachineQuery);
}

TEST_F(DWorkRegistrationTest, AFailingRegistrationCallIsIgnoredAndAFailingTypeLeavesNothing) {
  BlockConfig config = generatingCode();
  config.typeRegistry = false;
  Block block(config);
  // The registration call itself will fail, yet the first round below expects no message.
  refhost::setRegisterDworkFailure("cannot register");
  setOptimizationAnswer("machineDataVarInfo", sfNumbers({1, 2}));
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::registerMachineParentedDWorks(block.sim(), kKey,
                                                       quarvelin::machineOptimizationInfo(), 2);
            }),
            "");
  // The failing call was still made, with both elements of the answer; ignoring its error does not
  // mean leaving it out.
  EXPECT_EQ(refhost::machineParentedDworkCalls().back().varInfoElements, 2u);
  // the dworkInfo answer is destroyed before the type failure is raised (the fixture checks)
  setOptimizationAnswer("dworkInfo",
                        sfValue([] { return description({Vector{}.with("type", "Unknown")}); }));
  // Unlike the failed registration call, a type that nothing resolves must reach the caller as an
  // error.
  EXPECT_EQ(trappedMessage([&] {
              quarvelin::registerMachineParentedDWorks(block.sim(), kKey,
                                                       quarvelin::machineOptimizationInfo(), 2);
            }),
            "Failed to register type 'Unknown' with Simulink.");
}

}  // namespace
