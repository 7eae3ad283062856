// Encoded struct arrays: chunked decoding through a stand-in "sf" decoder, fields matched by
// position, missing values left empty, and the internal error of a failing decode.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "simhost/reference_block.h"
#include "tests/bridge/bridge_test.h"

namespace quarvelin::testing {
namespace {

using host::mxArray;

// A 1-by-n struct whose element e gets the value `value(e, f)` in field f (null: none).
mxArray* decodedStruct(std::size_t n, std::vector<const char*> fields,
                       const std::function<mxArray*(std::size_t, int)>& value) {
  // The caller's value function runs once for each element and field pair. The array it returns
  // then belongs to the struct, since mxSetFieldByNumber does not copy, so destroying the struct
  // frees the values with it.
  mxArray* s = host::mxCreateStructMatrix(1, n, static_cast<int>(fields.size()), fields.data());
  for (std::size_t e = 0; e < n; ++e) {
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
      host::mxSetFieldByNumber(s, e, f, value(e, f));
    }
  }
  return s;
}

// The stand-in decoder: "sf" with "mxDecode" and a text answers what the test arranged for
// that text; a text without an answer fails as a malformed one.
class FakeDecoder {
 public:
  using Answer = std::function<mxArray*()>;

  FakeDecoder()
      : override_("sf", [this](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
          EXPECT_EQ(nlhs, 1);
          // An ASSERT here returns from this lambda only. It keeps the reads of prhs below within
          // the arguments that were really passed.
          ASSERT_EQ(nrhs, 2);
          EXPECT_EQ(textOf(prhs[0]), "mxDecode");
          const std::string text = textOf(prhs[1]);
          // The text is recorded before the lookup, so decodedTexts also shows a call that ends in
          // the malformed-text error.
          decodedTexts.push_back(text);
          auto found = answers.find(text);
          // This relies on matlabError leaving the function by unwinding: the next line
          // dereferences found, which must not be the end iterator.
          if (found == answers.end()) refhost::matlabError("sf:mxDecode", "Malformed encoded text.");
          plhs[0] = found->second();
        }) {}

  // Each answer is a factory, not a finished array, so the struct is created inside the MEX call
  // that decodes it and ownership passes to that call through plhs[0].
  std::map<std::string, Answer> answers;
  std::vector<std::string> decodedTexts;

 private:
  // Declared last, so the override is installed after the two containers exist and removed before
  // they are destroyed. The lambda holds this, so a decoder must stay where it was built.
  ScopedFunction override_;
};

using EncodedArrayTest = BridgeTest;

// A text is supplied although the count is 0 or -3, so the count alone must stop the decoding. The
// decoder has no answers either, which would turn a stray call into an error.
TEST_F(EncodedArrayTest, NoElementsGiveNoArrayAndNoCall) {
  FakeDecoder decoder;
  const char* texts[] = {"c0"};
  mexCall([&] {
    EXPECT_EQ(decodeStructArray(texts, 0, 10), nullptr);
    EXPECT_EQ(decodeStructArray(texts, -3, 10), nullptr);
  });
  EXPECT_TRUE(decoder.decodedTexts.empty());
}

TEST_F(EncodedArrayTest, OneChunkIsOneCallAndMissingValuesStayEmpty) {
  FakeDecoder decoder;
  // like a SimState description: three fields with values, "auxInfo" with none
  decoder.answers["c0"] = [] {
    // The return type is spelled out because the branches yield both mxArray* and nullptr, from
    // which a lambda cannot deduce one type. Element 0 becomes 1, 5, "xt", and element 1 becomes
    // 8, 0, "is_active_c2_Quarvelin".
    return decodedStruct(2, {"type", "srcId", "name", "auxInfo"}, [](std::size_t e, int f) -> mxArray* {
      switch (f) {
        case 0: return host::mxCreateDoubleScalar(e == 0 ? 1 : 8);
        case 1: return host::mxCreateDoubleScalar(e == 0 ? 5 : 0);
        case 2: return host::mxCreateString(e == 0 ? "xt" : "is_active_c2_Quarvelin");
        default: return nullptr;
      }
    });
  };
  const char* texts[] = {"c0"};
  mexCall([&] {
    // Two elements at up to 10 per chunk need one text. The result is the caller's to destroy, and
    // that must happen inside this call because mexCall accepts nothing left for the host to
    // reclaim.
    mxArray* result = decodeStructArray(texts, 2, 10);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host::mxGetM(result), 1u);
    EXPECT_EQ(host::mxGetN(result), 2u);
    ASSERT_EQ(host::mxGetNumberOfFields(result), 4);
    const char* names[] = {"type", "srcId", "name", "auxInfo"};
    for (int f = 0; f < 4; ++f) EXPECT_STREQ(host::mxGetFieldNameByNumber(result, f), names[f]);
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(result, 0, "type")), 1.0);
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(result, 0, "srcId")), 5.0);
    EXPECT_EQ(textOf(host::mxGetField(result, 1, "name")), "is_active_c2_Quarvelin");
    // A field that the decoder left null must read back as null, not as an empty matrix.
    EXPECT_EQ(host::mxGetField(result, 0, "auxInfo"), nullptr);
    EXPECT_EQ(host::mxGetField(result, 1, "auxInfo"), nullptr);
    host::mxDestroyArray(result);
  });
  EXPECT_EQ(decoder.decodedTexts, std::vector<std::string>{"c0"});
}

// With 25 elements at 10 per chunk, the texts cover 10, 10 and 5 elements. Result element 17 is
// therefore element 7 of "c1", whose first field holds 10 + 7 = 17.
TEST_F(EncodedArrayTest, ChunksMergeByPositionWithTheFirstChunksFields) {
  FakeDecoder decoder;
  // element e of chunk c carries the value 10c + e in its first field
  auto chunk = [](double base, std::size_t n, std::vector<const char*> fields) {
    // Captured by value because the factory runs long after chunk has returned; references to
    // base, n and fields would dangle by then.
    return [=] {
      return decodedStruct(n, fields, [base](std::size_t e, int f) -> mxArray* {
        if (f == 0) return host::mxCreateDoubleScalar(base + static_cast<double>(e));
        if (f == 1) return host::mxCreateString("v");
        // Only "c2" has a third field. Its 99 must not reach the result, which takes its field
        // list from "c0".
        return host::mxCreateDoubleScalar(99);
      });
    };
  };
  decoder.answers["c0"] = chunk(0, 10, {"type", "name"});
  decoder.answers["c1"] = chunk(10, 10, {"kind", "label"});           // other names, same positions
  decoder.answers["c2"] = chunk(20, 5, {"type", "name", "extra"});    // a field only it has
  const char* texts[] = {"c0", "c1", "c2"};
  mexCall([&] {
    mxArray* result = decodeStructArray(texts, 25, 10);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host::mxGetNumberOfElements(result), 25u);
    ASSERT_EQ(host::mxGetNumberOfFields(result), 2);
    // mxGetFieldNumber answers -1 for a name the struct does not have.
    EXPECT_EQ(host::mxGetFieldNumber(result, "extra"), -1);
    for (std::size_t k = 0; k < 25; ++k) {
      mxArray* type = host::mxGetFieldByNumber(result, k, 0);
      ASSERT_NE(type, nullptr) << "element " << k;
      EXPECT_EQ(host::mxGetScalar(type), static_cast<double>(k)) << "element " << k;
      EXPECT_EQ(textOf(host::mxGetFieldByNumber(result, k, 1)), "v") << "element " << k;
    }
    host::mxDestroyArray(result);
  });
  EXPECT_EQ(decoder.decodedTexts, (std::vector<std::string>{"c0", "c1", "c2"}));
}

// Five elements are asked for and the chunk may hold 10, so its share is 5, but the decoder
// returns 3. Elements 0 to 2 are copied, and elements 3 and 4 must stay null without reading past
// the decoded struct.
TEST_F(EncodedArrayTest, ChunkShorterThanItsShareLeavesTheRestEmpty) {
  FakeDecoder decoder;
  decoder.answers["c0"] = [] {
    return decodedStruct(3, {"type"}, [](std::size_t e, int) { return host::mxCreateDoubleScalar(e); });
  };
  const char* texts[] = {"c0"};
  mexCall([&] {
    mxArray* result = decodeStructArray(texts, 5, 10);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host::mxGetScalar(host::mxGetFieldByNumber(result, 2, 0)), 2.0);
    EXPECT_EQ(host::mxGetFieldByNumber(result, 3, 0), nullptr);
    EXPECT_EQ(host::mxGetFieldByNumber(result, 4, 0), nullptr);
    host::mxDestroyArray(result);
  });
}

TEST_F(EncodedArrayTest, FailingDecodeRaisesTheInternalErrorAndLeavesNothing) {
  FakeDecoder decoder;
  decoder.answers["c0"] = [] {
    return decodedStruct(10, {"type"}, [](std::size_t e, int) { return host::mxCreateDoubleScalar(e); });
  };
  // This decode succeeds and returns a valid array, so the error has to come from checking the
  // answer's type, not from a failed call.
  decoder.answers["number"] = [] { return host::mxCreateDoubleScalar(1); };
  // The decoder's own "Malformed encoded text." is absent from the expected message: both kinds of
  // failure give this same text.
  const std::string internalError =
      "Stateflow Internal Error: \nError calling 'mxDecode' for encoded struct array.\n";

  // the second chunk's text is malformed: the first chunk's result is abandoned
  const char* malformedSecond[] = {"c0", "broken"};
  // Twelve elements at 10 per chunk make the second text responsible for the last two. The failure
  // must land in the trap that raised() arms, because a host error ending the call fails the test,
  // and TearDown then checks that the first chunk's arrays are gone.
  EXPECT_EQ(raised([&] {
              setErrorPrefix("P: ");
              decodeStructArray(malformedSecond, 12, 10);
            }),
            "P: " + internalError);

  // an answer that is not a struct
  const char* notAStruct[] = {"number"};
  EXPECT_EQ(raised([&] {
              setErrorPrefix("");
              decodeStructArray(notAStruct, 1, 10);
            }),
            internalError);
}

// The chart c2's SimState description, decoded by the reference host's own "sf".
TEST_F(EncodedArrayTest, ChartDescriptionDecodesThroughTheHostsDecoder) {
  // No FakeDecoder exists in this test, so "sf" resolves to the function registered here.
  refhost::registerSimulationFunctions();
  // The two adjacent literals join into one string, so texts has a single entry. A comma between
  // them would make two separate texts.
  const char* texts[] = {
      "100 S1x2'type','srcId','name','auxInfo'{{M[1],M[5],T\"xt\",},{M[8],M[0],"
      "T\"is_active_c2_Quarvelin\",}}"};
  mexCall([&] {
    mxArray* result = decodeStructArray(texts, 2, 10);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(dimsOf(result), (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(host::mxGetNumberOfFields(result), 4);
    EXPECT_STREQ(host::mxGetFieldNameByNumber(result, 3), "auxInfo");
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(result, 1, "type")), 8.0);
    EXPECT_EQ(host::mxGetScalar(host::mxGetField(result, 0, "srcId")), 5.0);
    EXPECT_EQ(textOf(host::mxGetField(result, 0, "name")), "xt");
    EXPECT_EQ(textOf(host::mxGetField(result, 1, "name")), "is_active_c2_Quarvelin");
    const mxArray* auxInfo = host::mxGetField(result, 1, "auxInfo");
    // The host's decoder may represent the missing value as null or as an empty array, and both
    // are accepted. The null test comes first so that mxIsEmpty is not given a null pointer.
    EXPECT_TRUE(auxInfo == nullptr || host::mxIsEmpty(auxInfo));
    host::mxDestroyArray(result);
  });
}

}  // namespace
}  // namespace quarvelin::testing
