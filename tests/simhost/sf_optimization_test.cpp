// The host function "sf" "Private": the optimization answers a test sets, their record, and
// "RegisterMachineParentedDataDwork".
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

// The tests set answers for the "sf" commands that ask for optimization information, make the
// calls, and compare both the answers and the host's record of them. Two helpers build the preload
// and query calls, and the info struct from a preload can be passed into a query. Answers are set
// through refhost before the mex call that uses them and stay in force until replaced or reset.
// The last test covers the command that carries a block address split into two 32-bit words.
class OptimizationTest : public SimhostTest {};

// The machine name goes in twice as two separate arguments, and the record is expected to show
// both.
MatlabAnswer preload(const char* machine) {
  return callMatlab("sf", 1, {text("Private"), text("preload_infomatman_for_rtw_optimization_info"),
                              text(machine), text(machine)});
}

// The query gets a duplicate of info, so the caller keeps its own array and must still release it.
// With a null info the number 0 goes in its place, which keeps the argument count at six.
MatlabAnswer query(const host::mxArray* info, double chart, const char* key, const char* property) {
  return callMatlab("sf", 1, {text("Private"), text("rtw_optimization_info"),
                              info ? host::mxDuplicateArray(info) : number(0), number(chart), text(key),
                              text(property)});
}

TEST_F(OptimizationTest, PreloadAnswersAnInfoNamingTheMachineUnlessSet) {
  inMexCall([&] {
    MatlabAnswer info = preload("Quarvelin");
    ASSERT_EQ(info.status, 0) << info.error;
    ASSERT_TRUE(host::mxIsStruct(info.results[0]));
    EXPECT_EQ(textOf(host::mxGetField(info.results[0], 0, "machineName")), "Quarvelin");
    // the info travels into the queries, and the record shows it arrived
    MatlabAnswer answer = query(info.results[0], 2, "kvzN6WM36u6sh2EC7OV0CH", "chart_inlinable");
    EXPECT_EQ(answer.status, 0);
    answer.release();
    info.release();
  });
  // This answer replaces the default info struct, so the same preload that worked above now fails
  // with the given message.
  refhost::setPreloadAnswer(refhost::sfFailure("no optimization information"));
  inMexCall([&] {
    MatlabAnswer failed = preload("Quarvelin");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.error, "no optimization information");
    failed.release();
  });
  const auto& calls = refhost::sfCalls();
  // The three records are the preload, the query and the failed preload, in that order. A call
  // that fails is recorded too.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"Private", "preload_infomatman_for_rtw_optimization_info",
                                                      "Quarvelin", "Quarvelin"}));
  // The name was read out of the info struct passed to the query, which proves that the struct
  // arrived with its contents.
  EXPECT_EQ(calls[1].infoMachineName, "Quarvelin");
  EXPECT_EQ(calls[1].chartFileNumber, 2);
  EXPECT_EQ(calls[1].chartKey, "kvzN6WM36u6sh2EC7OV0CH");
  EXPECT_EQ(calls[1].property, "chart_inlinable");
}

TEST_F(OptimizationTest, QueriesAnswerByPropertyAndChart) {
  // An answer without a chart number serves any chart that has none of its own. Chart 2 therefore
  // gets 2.7, while chart 3 gets the 0 set for it on the next line. That 0 is a real answer and
  // must not be taken for an unset one.
  refhost::setOptimizationAnswer("chart_inlinable", refhost::sfNumbers({2.7}));
  refhost::setOptimizationAnswer("chart_inlinable", refhost::sfNumbers({0}), 3);
  refhost::setOptimizationAnswer("expressionable_inputs", refhost::sfNumbers({1, 0, 1}));
  refhost::setOptimizationAnswer("RTWCG", refhost::sfFailure("RTWCG unknown"));
  // A struct answer is given as a function that builds it, unlike the number lists above. The
  // array is 1-by-2, hence the two elements expected below.
  refhost::setOptimizationAnswer("dworkInfo", refhost::sfValue([] {
    const char* field = "size";
    return host::mxCreateStructMatrix(1, 2, 1, &field);
  }));
  inMexCall([&] {
    MatlabAnswer c2 = query(nullptr, 2, "k", "chart_inlinable");
    ASSERT_EQ(c2.status, 0);
    EXPECT_EQ(host::mxGetScalar(c2.results[0]), 2.7);
    MatlabAnswer c3 = query(nullptr, 3, "k", "chart_inlinable");
    ASSERT_EQ(c3.status, 0);
    EXPECT_EQ(host::mxGetScalar(c3.results[0]), 0) << "the chart's own answer wins";
    MatlabAnswer inputs = query(nullptr, 2, "k", "expressionable_inputs");
    ASSERT_EQ(inputs.status, 0);
    EXPECT_EQ(host::mxGetNumberOfElements(inputs.results[0]), 3u);
    MatlabAnswer failed = query(nullptr, 2, "k", "RTWCG");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.error, "RTWCG unknown");
    // No answer was set for this property, and that is not an error: the status is 0 and the
    // result is null. Callers must check the pointer as well as the status.
    MatlabAnswer missing = query(nullptr, 2, "k", "reusable_outputs");
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.results[0], nullptr) << "an unset property gives no answer";
    MatlabAnswer dworks = query(nullptr, 2, "k", "dworkInfo");
    ASSERT_EQ(dworks.status, 0);
    EXPECT_TRUE(host::mxIsStruct(dworks.results[0]));
    EXPECT_EQ(host::mxGetNumberOfElements(dworks.results[0]), 2u);
    // The answers are kept until all the checks are done and then released together. An ASSERT
    // that fails earlier leaves the lambda before this loop.
    for (MatlabAnswer* a : {&c2, &c3, &inputs, &failed, &missing, &dworks}) a->release();

    // This query stops after the info argument, so chart, key and property are missing.
    MatlabAnswer tooFew = callMatlab("sf", 1, {text("Private"), text("rtw_optimization_info"), number(0)});
    EXPECT_NE(tooFew.status, 0);
    tooFew.release();
    MatlabAnswer unknown = callMatlab("sf", 1, {text("Private"), text("no_such_thing")});
    EXPECT_NE(unknown.status, 0);
    unknown.release();
  });
  // The general answer of 2.7 was still in force up to here. After the reset the same query
  // behaves like one for an unset property.
  refhost::resetSimulationFunctionAnswers();
  inMexCall([&] {
    MatlabAnswer reset = query(nullptr, 2, "k", "chart_inlinable");
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.results[0], nullptr) << "a reset forgets every answer";
    reset.release();
  });
}

TEST_F(OptimizationTest, MachineParentedDataDworkRecordsTheBlockAddress) {
  refhost::Block block;
  auto address = reinterpret_cast<std::uint64_t>(block.sim());
  // Each call builds a new struct whose field "ptr" holds the address as two uint32 words, low
  // half first. For the address 0x0000000112345678 the words are 0x12345678 and 1. Swapping them
  // would make the host rebuild another address.
  auto holder = [address] {
    host::mxArray* words = host::mxCreateNumericMatrix(2, 1, host::mxUINT32_CLASS, host::mxREAL);
    static_cast<std::uint32_t*>(host::mxGetData(words))[0] = static_cast<std::uint32_t>(address);
    static_cast<std::uint32_t*>(host::mxGetData(words))[1] = static_cast<std::uint32_t>(address >> 32);
    const char* field = "ptr";
    host::mxArray* record = host::mxCreateStructMatrix(1, 1, 1, &field);
    // From here on the words belong to the record, so they are not destroyed on their own.
    host::mxSetFieldByNumber(record, 0, 0, words);
    return record;
  };
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sf", 0, {text("RegisterMachineParentedDataDwork"), holder(),
                                               host::mxCreateDoubleMatrix(0, 0, host::mxREAL)});
    EXPECT_EQ(answer.status, 0) << answer.error;
    answer.release();
    ASSERT_EQ(refhost::machineParentedDworkCalls().size(), 1u);
    // This is a reference into the record, and its checks come before the next call to the host.
    const auto& call = refhost::machineParentedDworkCalls()[0];
    EXPECT_EQ(call.ptrClass, "uint32");
    EXPECT_EQ(call.ptrWords.size(), 2u);
    // The host must have joined the two words back into the 64-bit value they were cut from.
    EXPECT_EQ(call.address, address);
    EXPECT_EQ(call.varInfoClass, "double");
    EXPECT_EQ(call.varInfoElements, 0u);

    MatlabAnswer malformed = callMatlab("sf", 0, {text("RegisterMachineParentedDataDwork"),
                                                  host::mxCreateDoubleMatrix(0, 0, host::mxREAL), number(0)});
    EXPECT_NE(malformed.status, 0) << "a first argument without 'ptr' is malformed";
    malformed.release();

    refhost::setRegisterDworkFailure("registration refused");
    MatlabAnswer refused = callMatlab("sf", 0, {text("RegisterMachineParentedDataDwork"), holder(), number(0)});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.error, "registration refused");
    refused.release();
    // The first call and the refused one make two. The malformed call in between, whose argument
    // held no address, added no entry.
    EXPECT_EQ(refhost::machineParentedDworkCalls().size(), 2u) << "a refused call is still recorded";
  });
}

}  // namespace
}  // namespace simhost_test
