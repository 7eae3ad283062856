// The host decoder "sf" "mxDecode": the charts' var-info texts, the value kinds, malformed texts.
#include "tests/simhost/simhost_fixture.h"

namespace simhost_test {
namespace {

// The tests pass encoded array texts to the host's "sf" command "mxDecode" and check the struct
// arrays or errors that come back. Each call runs inside inMexCall, and its answer is read first
// and released last. The helpers check one value or one whole decoded array, so a chart's expected
// contents shrink to a short table of rows. The malformed texts form a table of their own, and the
// last tests replace the decoder's answer or send a command it doesn't know. The host's record of
// "sf" calls is read after the calls have ended.
class DecodeTest : public SimhostTest {};

// After the header 100, S1x2 gives a 1-by-2 struct array, the quoted names are its fields, and
// each inner brace group fills one element. A comma follows each value, the last one included.
// M[5] becomes a double scalar and T"xt" a char row. Both groups hold three values for four
// fields, so auxInfo stays without a value.
const char* kC2VarInfo =
    "100 S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"xt\",},{M[8],M[0],T\"is_active_c2_Quarvelin\",}}";
const char* kC3VarInfo =
    "100 S1x4'type','srcId','name','auxInfo'{{M[1],M[19],T\"F12\",},{M[1],M[20],T\"M23\",},"
    "{M[1],M[22],T\"epsilt\",},{M[8],M[0],T\"is_active_c3_Quarvelin\",}}";

// The null check is an ASSERT because the accessors below need a real array. It ends only this
// helper, so the calling test goes on to its next check.
void expectScalar(const host::mxArray* value, double expected) {
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(host::mxGetClassID(value), host::mxDOUBLE_CLASS);
  EXPECT_EQ(host::mxGetM(value), 1u);
  EXPECT_EQ(host::mxGetN(value), 1u);
  EXPECT_EQ(host::mxGetScalar(value), expected);
}

// The column count is compared with the byte length of the expected string, so this helper suits
// ASCII texts. A name with an accented letter would have fewer characters than bytes.
void expectRow(const host::mxArray* value, const std::string& expected) {
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(host::mxIsChar(value));
  EXPECT_EQ(host::mxGetM(value), 1u);
  EXPECT_EQ(host::mxGetN(value), expected.size());
  EXPECT_EQ(textOf(value), expected);
}

struct VarInfoRow {
  double type, srcId;
  const char* name;
};

// Element k of the decoded array must match rows[k], so the order of the rows matters. The ASSERTs
// sit in a lambda and leave that lambda only, which skips the release at its end.
void expectVarInfo(const char* encoded, const std::vector<VarInfoRow>& rows) {
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sf", 1, {text("mxDecode"), text(encoded)});
    ASSERT_EQ(answer.status, 0) << answer.error;
    const host::mxArray* decoded = answer.results[0];
    ASSERT_TRUE(host::mxIsStruct(decoded));
    EXPECT_EQ(host::mxGetM(decoded), 1u);
    EXPECT_EQ(host::mxGetN(decoded), rows.size());
    // The field count is an ASSERT since the loops below read fields 0 to 3 by number.
    ASSERT_EQ(host::mxGetNumberOfFields(decoded), 4);
    const char* fields[] = {"type", "srcId", "name", "auxInfo"};
    for (int f = 0; f < 4; ++f) EXPECT_STREQ(host::mxGetFieldNameByNumber(decoded, f), fields[f]);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // The helpers report their own lines on failure, so the trace adds the name of the row being
      // checked.
      SCOPED_TRACE(rows[k].name);
      expectScalar(host::mxGetFieldByNumber(decoded, k, 0), rows[k].type);
      expectScalar(host::mxGetFieldByNumber(decoded, k, 1), rows[k].srcId);
      expectRow(host::mxGetFieldByNumber(decoded, k, 2), rows[k].name);
      // A field that was never set reads as a null pointer, which differs from an empty array.
      EXPECT_EQ(host::mxGetFieldByNumber(decoded, k, 3), nullptr) << "auxInfo gets no value";
    }
    // The pointer decoded comes from answer.results, so all reads through it are done before the
    // release.
    answer.release();
  });
}

TEST_F(DecodeTest, ChartVarInfoTextsDecodeToTheirStructArrays) {
  expectVarInfo(kC2VarInfo, {{1, 5, "xt"}, {8, 0, "is_active_c2_Quarvelin"}});
  expectVarInfo(kC3VarInfo, {{1, 19, "F12"}, {1, 20, "M23"}, {1, 22, "epsilt"},
                             {8, 0, "is_active_c3_Quarvelin"}});
  // One call per text gives two records. The size is asserted before the first record is indexed.
  ASSERT_EQ(refhost::sfCalls().size(), 2u);
  EXPECT_EQ(refhost::sfCalls()[0].texts, (std::vector<std::string>{"mxDecode", kC2VarInfo}));
}

TEST_F(DecodeTest, NumbersTextsAndEmptyShapes) {
  inMexCall([&] {
    // Four values fill four fields: a negative fraction, an exponent form where 1e3 must give
    // 1000, an empty text and a text with a non-ASCII letter.
    MatlabAnswer answer = callMatlab(
        "sf", 1, {text("mxDecode"), text("100 S1x1'a','b','c','d'{{M[-2.5],M[1e3],T\"\",T\"é x\",}}")});
    ASSERT_EQ(answer.status, 0) << answer.error;
    const host::mxArray* decoded = answer.results[0];
    expectScalar(host::mxGetFieldByNumber(decoded, 0, 0), -2.5);
    expectScalar(host::mxGetFieldByNumber(decoded, 0, 1), 1000);
    const host::mxArray* empty = host::mxGetFieldByNumber(decoded, 0, 2);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(host::mxIsChar(empty));
    EXPECT_EQ(host::mxGetM(empty), 1u) << "an empty text is a 1-by-0 char row";
    EXPECT_EQ(host::mxGetN(empty), 0u);
    // In UTF-8 the text "é x" takes four bytes but has three characters. The width check is left
    // out for the Octave binding, while the comparison of the text itself runs for both.
    const host::mxArray* accented = host::mxGetFieldByNumber(decoded, 0, 3);
#if !defined(QUARVELIN_BINDING_OCTAVE)
    EXPECT_EQ(host::mxGetN(accented), 3u) << "characters, not bytes";
#endif
    EXPECT_EQ(textOf(accented), "é x");
    answer.release();

    // A size of 1x0 goes with an empty outer brace pair. The result has no elements but still
    // keeps its one field name.
    answer = callMatlab("sf", 1, {text("mxDecode"), text("100 S1x0'type'{}")});
    ASSERT_EQ(answer.status, 0) << answer.error;
    EXPECT_TRUE(host::mxIsStruct(answer.results[0]));
    EXPECT_EQ(host::mxGetNumberOfElements(answer.results[0]), 0u);
    EXPECT_EQ(host::mxGetNumberOfFields(answer.results[0]), 1);
    answer.release();

    // Here the names are missing altogether, and each of the two elements is an empty group. The
    // array then has two elements and no fields.
    answer = callMatlab("sf", 1, {text("mxDecode"), text("100 S1x2{{},{}}")});
    ASSERT_EQ(answer.status, 0) << answer.error;
    EXPECT_EQ(host::mxGetNumberOfElements(answer.results[0]), 2u);
    EXPECT_EQ(host::mxGetNumberOfFields(answer.results[0]), 0);
    answer.release();
  });
}

TEST_F(DecodeTest, MalformedTextsFailWithAMatlabError) {
  // The well-formed model is 100 S1x1'a'{{M[1],}}. Apart from the empty text, each entry departs
  // from it at the point its note names, so a decoder that accepts one shows which rule it
  // dropped.
  const char* cases[] = {
      "",                                          // nothing at all
      "S1x1'a'{{M[1],}}",                          // no header
      "101 S1x1'a'{{M[1],}}",                      // another header
      "100 1x1'a'{{M[1],}}",                       // no S
      "100 S1'a'{{M[1],}}",                        // no columns
      "100 Sx1'a'{{M[1],}}",                       // no rows
      "100 S1x1'a{{M[1],}}",                       // unterminated field name
      "100 S1x1'a',{{M[1],}}",                     // comma after the last name
      "100 S1x1'1a'{{M[1],}}",                     // not a field name
      "100 S1x1'a','a'{{M[1],}}",                  // a name twice
      "100 S1x1'a'{{M[1]}}",                       // a value without its comma
      "100 S1x1'a'{{M[1],M[2],}}",                 // more values than fields
      "100 S1x2'a'{{M[1],}}",                      // fewer elements than the size
      "100 S1x1'a'{{M[1],},{M[2],}}",              // more elements than the size
      "100 S1x1'a'{{M[],}}",                       // an empty number
      "100 S1x1'a'{{M[1x],}}",                     // not a number
      "100 S1x1'a'{{M[0x10],}}",                   // not a decimal number
      "100 S1x1'a'{{M[1,}}",                       // unterminated number
      "100 S1x1'a'{{T\"x,}}",                      // unterminated text
      "100 S1x1'a'{{X[1],}}",                      // unknown value kind
      "100 S1x1'a'{{M[1],}",                       // unclosed elements
      "100 S1x1'a'{{M[1],}}}",                     // trailing text
  };
  inMexCall([&] {
    for (const char* encoded : cases) {
      // The text itself is the trace, so a failure in the loop tells which entry caused it.
      SCOPED_TRACE(encoded);
      MatlabAnswer answer = callMatlab("sf", 1, {text("mxDecode"), text(encoded)});
      EXPECT_NE(answer.status, 0);
      EXPECT_NE(answer.error.find("malformed encoded array"), std::string::npos) << answer.error;
      // A failed call must leave the result slot null, so that no partly built array gets out.
      EXPECT_EQ(answer.results[0], nullptr);
      answer.release();
    }
    // An argument that is not text and a missing argument must also fail. Only the status is
    // checked for these two, not the wording of the error.
    MatlabAnswer notText = callMatlab("sf", 1, {text("mxDecode"), number(3)});
    EXPECT_NE(notText.status, 0);
    notText.release();
    MatlabAnswer noText = callMatlab("sf", 1, {text("mxDecode")});
    EXPECT_NE(noText.status, 0);
    noText.release();
  });
}

// The same valid text is sent three times, so the differing answers come from the override alone:
// first a failure, then the number 7, then the decoded struct.
TEST_F(DecodeTest, OverrideAnswersInsteadOfDecoding) {
  refhost::setDecodeOverride(refhost::sfFailure("decoder unavailable"));
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sf", 1, {text("mxDecode"), text(kC2VarInfo)});
    EXPECT_NE(answer.status, 0);
    EXPECT_EQ(answer.error, "decoder unavailable");
    answer.release();
  });
  // Setting a second override replaces the first, with no clearing in between.
  refhost::setDecodeOverride(refhost::sfNumbers({7}));
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sf", 1, {text("mxDecode"), text(kC2VarInfo)});
    ASSERT_EQ(answer.status, 0);
    EXPECT_FALSE(host::mxIsStruct(answer.results[0]));
    EXPECT_EQ(host::mxGetScalar(answer.results[0]), 7);
    answer.release();
  });
  refhost::clearDecodeOverride();
  inMexCall([&] {
    MatlabAnswer answer = callMatlab("sf", 1, {text("mxDecode"), text(kC2VarInfo)});
    ASSERT_EQ(answer.status, 0);
    EXPECT_TRUE(host::mxIsStruct(answer.results[0]));
    answer.release();
  });
  // Two overridden calls and one decoded call make three, so an override does not keep a call out
  // of the record.
  EXPECT_EQ(refhost::sfCalls().size(), 3u);
}

TEST_F(DecodeTest, UnknownSfCommandsFail) {
  inMexCall([&] {
    MatlabAnswer unknown = callMatlab("sf", 1, {text("NoSuchCommand")});
    EXPECT_NE(unknown.status, 0);
    // The error must name the command that was asked for. The call below it has no command to
    // name, so only its status is checked.
    EXPECT_NE(unknown.error.find("NoSuchCommand"), std::string::npos);
    unknown.release();
    MatlabAnswer none = callMatlab("sf", 1, {});
    EXPECT_NE(none.status, 0);
    none.release();
  });
}

}  // namespace
}  // namespace simhost_test
