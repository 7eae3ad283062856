// The host function "sfprivate": block look-ups from the live blocks, the SimState conversion
// round trip, malformed input and injected failures.
#include <cstring>

#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

// The tests call the host function "sfprivate" in its two roles: looking up a block's data by
// handle, and converting a chart's SimState between a raw cell column and a struct with named
// fields. Small builders make the raw state and its matching info, whose varInfo names tie cell k
// to a field. Look-ups depend on refhost::Block objects being alive at the time of the call.
// Conversions are checked by comparing class, dimensions and bytes with the input. The other tests
// cover the limit of the call record, malformed arguments and injected failures.
class SfprivateTest : public SimhostTest {};

// The SimState info of a chart with the given datum names (only "varInfo" matters here).
host::mxArray* simStateInfo(const std::vector<const char*>& names) {
  // The values are set by field number further down, so this order matters: 0 is chartChecksum and
  // 1 is varInfo.
  const char* infoFields[] = {"chartChecksum", "varInfo"};
  host::mxArray* info = host::mxCreateStructMatrix(1, 1, 2, infoFields);
  const char* varFields[] = {"type", "srcId", "name", "auxInfo"};
  // There is one element per name, in the order of the raw cells. Only field 2, the name, is
  // filled in. The type, srcId and auxInfo fields stay unset.
  host::mxArray* varInfo = host::mxCreateStructMatrix(1, names.size(), 4, varFields);
  for (std::size_t k = 0; k < names.size(); ++k)
    host::mxSetFieldByNumber(varInfo, k, 2, text(names[k]));
  host::mxSetFieldByNumber(info, 0, 0, host::mxCreateDoubleMatrix(1, 4, host::mxREAL));
  host::mxSetFieldByNumber(info, 0, 1, varInfo);
  return info;
}

// c3's raw SimState: F12, M23, epsilt (2 elements) and the uint8 active flag.
host::mxArray* c3Raw(double f12, double m23, double e1, double e2, std::uint8_t active) {
  // The state must be a column, with one cell per datum. The malformed cases below show that a row
  // of four cells is refused.
  host::mxArray* raw = host::mxCreateCellMatrix(4, 1);
  host::mxSetCell(raw, 0, number(f12));
  host::mxSetCell(raw, 1, number(m23));
  // A two-element datum shows that a conversion keeps the shape of each cell and not just scalars.
  host::mxArray* epsilt = host::mxCreateDoubleMatrix(2, 1, host::mxREAL);
  host::mxGetPr(epsilt)[0] = e1;
  host::mxGetPr(epsilt)[1] = e2;
  host::mxSetCell(raw, 2, epsilt);
  // The flag is uint8 while the other cells are double, so a conversion that turned everything
  // into double would fail the class check in sameArray.
  host::mxArray* flag = host::mxCreateNumericMatrix(1, 1, host::mxUINT8_CLASS, host::mxREAL);
  *static_cast<std::uint8_t*>(host::mxGetData(flag)) = active;
  host::mxSetCell(raw, 3, flag);
  return raw;
}

// The order equals the cell order in c3Raw, which lets the tests use one index for the name, the
// cell and the struct field.
const std::vector<const char*> kC3Names = {"F12", "M23", "epsilt", "is_active_c3_Quarvelin"};

// Whether two arrays have the same class, dimensions and element bytes.
bool sameArray(const host::mxArray* a, const host::mxArray* b) {
  // Two null pointers count as equal, and a null never equals an array. This also keeps nulls away
  // from the accessors below.
  if (!a || !b) return a == b;
  if (host::mxGetClassID(a) != host::mxGetClassID(b)) return false;
  // The dimension counts must agree first, because the loop indexes both dimension lists with the
  // count taken from a.
  if (host::mxGetNumberOfDimensions(a) != host::mxGetNumberOfDimensions(b)) return false;
  for (host::mwSize d = 0; d < host::mxGetNumberOfDimensions(a); ++d)
    if (host::mxGetDimensions(a)[d] != host::mxGetDimensions(b)[d]) return false;
  // For the two doubles of epsilt this compares 2 * 8 = 16 bytes. Comparing bytes tells -0.0 from
  // 0.0, which == would not. It suits numeric and char arrays; cells and structs hold pointers, so
  // equal contents could still differ.
  std::size_t bytes = host::mxGetNumberOfElements(a) * host::mxGetElementSize(a);
  return std::memcmp(host::mxGetData(a), host::mxGetData(b), bytes) == 0;
}

TEST_F(SfprivateTest, BlockLookUpsAnswerFromTheLiveBlockWithThatHandle) {
  refhost::BlockConfig c2;
  c2.handle = 11;
  refhost::BlockConfig c3;
  c3.handle = 12;
  c3.chartFileNumber = 3;
  c3.specialization = "gfjKFT2jSYidbsOEhkZfkB";
  c3.machineName = "Other";
  // Both blocks are alive during the look-ups, so an answer must be chosen by handle and can't
  // simply come from the first or last block made.
  refhost::Block first(c2), second(c3);
  inMexCall([&] {
    MatlabAnswer specialization = callMatlab("sfprivate", 1, {text("get_sfun_block_specialization"), number(12), number(1)});
    ASSERT_EQ(specialization.status, 0) << specialization.error;
    EXPECT_EQ(textOf(specialization.results[0]), "gfjKFT2jSYidbsOEhkZfkB");
    specialization.release();

    // One command fills two result slots, the machine name first and the chart file number second.
    MatlabAnswer both = callMatlab("sfprivate", 2, {text("get_machine_and_chart_file_number"), number(12)});
    ASSERT_EQ(both.status, 0) << both.error;
    EXPECT_EQ(textOf(both.results[0]), "Other");
    EXPECT_EQ(host::mxGetScalar(both.results[1]), 3);
    both.release();

    // a change of the configuration is seen at the next look-up
    first.config().specialization = "changed";
    // The first block was built with handle 11, so this also shows that its configuration is read
    // at the time of the call and not copied once when the block was made.
    MatlabAnswer changed = callMatlab("sfprivate", 1, {text("get_sfun_block_specialization"), number(11), number(0)});
    EXPECT_EQ(textOf(changed.results[0]), "changed");
    changed.release();

    MatlabAnswer unknown = callMatlab("sfprivate", 1, {text("get_sfun_block_specialization"), number(99), number(0)});
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.error.find("no block has the handle"), std::string::npos) << unknown.error;
    unknown.release();
  });
  // The failed look-up of handle 99 is the fourth entry, so failures are recorded as well.
  ASSERT_EQ(refhost::sfprivateCalls().size(), 4u);
  EXPECT_EQ(refhost::sfprivateCalls()[1].command, "get_machine_and_chart_file_number");
  EXPECT_EQ(refhost::sfprivateCalls()[1].handle, 12);
}

TEST_F(SfprivateTest, TheRecordOfCallsKeepsItsFirstEntriesAndCountsTheRest) {
  refhost::BlockConfig config;
  config.handle = 11;
  refhost::Block block(config);
  // The loop makes kRecordCapacity + 3 calls. The record then holds kRecordCapacity entries, and
  // the other 3 appear only in the dropped count. Each of those calls must still succeed, since a
  // full record must not change the answers.
  const std::size_t extra = 3;
  inMexCall([&] {
    for (std::size_t k = 0; k < refhost::kRecordCapacity + extra; ++k) {
      MatlabAnswer answer = callMatlab("sfprivate", 1, {text("get_sfun_block_specialization"), number(11), number(0)});
      ASSERT_EQ(answer.status, 0) << answer.error;
      answer.release();
    }
  });
  EXPECT_EQ(refhost::sfprivateCalls().size(), refhost::kRecordCapacity);
  EXPECT_EQ(refhost::sfprivateCallsDropped(), extra);
  // The reset clears the dropped count along with the entries, so the next count starts from zero.
  refhost::resetSimulationFunctionAnswers();
  EXPECT_TRUE(refhost::sfprivateCalls().empty());
  EXPECT_EQ(refhost::sfprivateCallsDropped(), 0u);
}

TEST_F(SfprivateTest, DestroyedBlocksAreNoLongerFound) {
  {
    // The inner scope ends the block's life before the look-up. Without it, handle 21 would still
    // belong to a live block and the call would succeed.
    refhost::BlockConfig config;
    config.handle = 21;
    refhost::Block block(config);
  }
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sfprivate", 2, {text("get_machine_and_chart_file_number"), number(21)});
    EXPECT_NE(answer.status, 0);
    answer.release();
  });
}

TEST_F(SfprivateTest, RawToHighAndBackGivesTheSameValues) {
  inMexCall([&] {
    // The values are picked to expose lossy copies: -0.0 differs from 0.0 only in its sign bit,
    // and 3e300 is too large for single precision. The calls get duplicates, because raw is needed
    // as the reference until the end.
    host::mxArray* raw = c3Raw(1.25, -0.0, 3e300, -7.5, 1);
    MatlabAnswer high = callMatlab("sfprivate", 1,
                                   {text("chart_simctx_raw2high"), number(1), host::mxDuplicateArray(raw),
                                    simStateInfo(kC3Names)});
    ASSERT_EQ(high.status, 0) << high.error;
    const host::mxArray* state = high.results[0];
    ASSERT_TRUE(host::mxIsStruct(state));
    ASSERT_EQ(host::mxGetNumberOfFields(state), 4);
    // Cell k must become the field named by element k of varInfo, with its class, shape and bytes
    // unchanged.
    for (int k = 0; k < 4; ++k) {
      EXPECT_STREQ(host::mxGetFieldNameByNumber(state, k), kC3Names[k]);
      EXPECT_TRUE(sameArray(host::mxGetFieldByNumber(state, 0, k), host::mxGetCell(raw, k)));
    }
    // The state still belongs to the first answer, so a duplicate is passed back in.
    MatlabAnswer back = callMatlab("sfprivate", 1,
                                   {text("chart_simctx_high2raw"), number(1),
                                    host::mxDuplicateArray(state), simStateInfo(kC3Names)});
    ASSERT_EQ(back.status, 0) << back.error;
    const host::mxArray* restored = back.results[0];
    ASSERT_TRUE(host::mxIsCell(restored));
    // The restored state must again be a 4-by-1 column, the shape the first conversion accepted.
    EXPECT_EQ(host::mxGetM(restored), 4u);
    EXPECT_EQ(host::mxGetN(restored), 1u);
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(sameArray(host::mxGetCell(restored, k), host::mxGetCell(raw, k))) << kC3Names[k];
    high.release();
    back.release();
    // The original was never passed to a call, so the test destroys it itself.
    host::mxDestroyArray(raw);
  });
}

TEST_F(SfprivateTest, HighToRawFindsFieldsByNameWhateverTheirOrder) {
  inMexCall([&] {
    // The struct's fields are in the reverse order of the names in the info. Cell 0 must hold xt,
    // which is 2, and cell 1 the flag, which is 1. A conversion that went by position would give 1
    // and 2.
    const char* fields[] = {"is_active_c2_Quarvelin", "xt"};
    host::mxArray* high = host::mxCreateStructMatrix(1, 1, 2, fields);
    host::mxSetFieldByNumber(high, 0, 0, number(1));
    host::mxSetFieldByNumber(high, 0, 1, number(2));
    MatlabAnswer raw = callMatlab("sfprivate", 1,
                                  {text("chart_simctx_high2raw"), number(1), high,
                                   simStateInfo({"xt", "is_active_c2_Quarvelin"})});
    ASSERT_EQ(raw.status, 0) << raw.error;
    EXPECT_EQ(host::mxGetScalar(host::mxGetCell(raw.results[0], 0)), 2);
    EXPECT_EQ(host::mxGetScalar(host::mxGetCell(raw.results[0], 1)), 1);
    raw.release();
  });
}

TEST_F(SfprivateTest, MalformedConversionInputFails) {
  struct Case {
    const char* what;
    // Each case stores a function and not finished arrays, so its arguments are created inside
    // inMexCall when its turn comes.
    std::function<std::vector<host::mxArray*>()> arguments;
  };
  auto rowCell = [] {
    host::mxArray* raw = host::mxCreateCellMatrix(1, 4);
    return raw;
  };
  // Only the field names matter for these cases, so the fields are left without values.
  auto highWith = [](std::vector<const char*> names) {
    host::mxArray* high = host::mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    return high;
  };
  // The cases marked [&] refer to rowCell and highWith, which must therefore stay in scope until
  // the loop below has run. Most entries keep the rest of the call well formed, so the failure can
  // be traced to the one fault in the label.
  std::vector<Case> cases = {
      {"raw2high: no info", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0)}; }},
      {"raw2high: raw is a double", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), number(3), simStateInfo(kC3Names)}; }},
      {"raw2high: raw is a row", [&] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), rowCell(), simStateInfo(kC3Names)}; }},
      {"raw2high: one cell too few", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), host::mxCreateCellMatrix(3, 1), simStateInfo(kC3Names)}; }},
      {"raw2high: handle is text", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), text("h"), c3Raw(0, 0, 0, 0, 0), simStateInfo(kC3Names)}; }},
      {"raw2high: info without varInfo", [] {
         const char* f = "chartChecksum";
         return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0), host::mxCreateStructMatrix(1, 1, 1, &f)}; }},
      {"raw2high: a name twice", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0), simStateInfo({"F12", "M23", "F12", "x"})}; }},
      {"raw2high: not a name", [] { return std::vector<host::mxArray*>{text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0), simStateInfo({"F12", "M 23", "e", "x"})}; }},
      {"high2raw: high is a cell", [] { return std::vector<host::mxArray*>{text("chart_simctx_high2raw"), number(1), c3Raw(0, 0, 0, 0, 0), simStateInfo(kC3Names)}; }},
      {"high2raw: a field missing", [&] { return std::vector<host::mxArray*>{text("chart_simctx_high2raw"), number(1), highWith({"F12", "M23", "epsilt"}), simStateInfo(kC3Names)}; }},
      {"high2raw: a field too many", [&] { return std::vector<host::mxArray*>{text("chart_simctx_high2raw"), number(1), highWith({"F12", "M23", "epsilt", "is_active_c3_Quarvelin", "extra"}), simStateInfo(kC3Names)}; }},
      {"high2raw: another field", [&] { return std::vector<host::mxArray*>{text("chart_simctx_high2raw"), number(1), highWith({"F12", "M23", "epsilt", "other"}), simStateInfo(kC3Names)}; }},
      {"unknown command", [] { return std::vector<host::mxArray*>{text("chart_simctx_sideways"), number(1)}; }},
      {"no command", [] { return std::vector<host::mxArray*>{number(1)}; }},
  };
  inMexCall([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      MatlabAnswer answer = callMatlab("sfprivate", 1, c.arguments());
      // Any failure status and any message will do here, as long as there is a message and the
      // result slot stays null.
      EXPECT_NE(answer.status, 0);
      EXPECT_FALSE(answer.error.empty());
      EXPECT_EQ(answer.results[0], nullptr);
      answer.release();
    }
  });
}

TEST_F(SfprivateTest, InjectedFailuresEndTheCommandUntilCleared) {
  // The failure is tied to one command name. It stays in force across mex calls until it is
  // changed.
  refhost::setSfprivateFailure("chart_simctx_raw2high", "conversion refused");
  inMexCall([&] {
    MatlabAnswer refused = callMatlab("sfprivate", 1,
                                      {text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0),
                                       simStateInfo(kC3Names)});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.error, "conversion refused");
    refused.release();
  });
  // An empty message removes the failure. The call that follows has the same arguments as the
  // refused one, so its success shows that the input was valid and the injected failure alone had
  // stopped it.
  refhost::setSfprivateFailure("chart_simctx_raw2high", "");
  inMexCall([&] {
    MatlabAnswer accepted = callMatlab("sfprivate", 1,
                                       {text("chart_simctx_raw2high"), number(1), c3Raw(0, 0, 0, 0, 0),
                                        simStateInfo(kC3Names)});
    EXPECT_EQ(accepted.status, 0) << accepted.error;
    accepted.release();
  });
}

}  // namespace
}  // namespace simhost_test
