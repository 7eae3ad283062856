// Typed import: every failure message in the order of the checks (each leaving the
// destination unchanged and nothing alive), the value check's bounds and warnings, scalar
// expansion, the shape rules, the row-major position map and the conversions of each class.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/bridge/bridge_test.h"

namespace quarvelin::testing {
namespace {

using host::mxArray;
using enum ImportMatch;
using enum Complexity;

// --- arrays for the cases

template <class T>
mxArray* numeric(host::mxClassID classId, std::size_t m, std::size_t n, std::vector<double> real,
                 std::vector<double> imaginary = {}) {
  // Both lists are in column-major order, and the loops run over the lists, not over the array:
  // neither may hold more than m * n values. A shorter list leaves zeros, which
  // mxCreateNumericMatrix fills in. T must be the C type of classId, as the data pointer is cast
  // to it. An empty imaginary list makes a real array, whereas {0} makes a complex one with a zero
  // imaginary part.
  mxArray* array = host::mxCreateNumericMatrix(m, n, classId,
                                               imaginary.empty() ? host::mxREAL : host::mxCOMPLEX);
  for (std::size_t i = 0; i < real.size(); ++i) {
    // The values travel as doubles, so a 64-bit integer is exact only up to 2^53 in magnitude.
    static_cast<T*>(host::mxGetData(array))[i] = static_cast<T>(real[i]);
  }
  for (std::size_t i = 0; i < imaginary.size(); ++i) {
    static_cast<T*>(host::mxGetImagData(array))[i] = static_cast<T>(imaginary[i]);
  }
  return array;
}

mxArray* doubles(std::size_t m, std::size_t n, std::vector<double> real,
                 std::vector<double> imaginary = {}) {
  return numeric<double>(host::mxDOUBLE_CLASS, m, n, std::move(real), std::move(imaginary));
}

mxArray* doubleScalar(double value) { return host::mxCreateDoubleScalar(value); }

// --- the destination: bytes pre-filled with a pattern, so that any store shows

constexpr unsigned char kUntouched = 0xA5;

struct Destination {
  // Must stay larger than what any case stores, because runCases also reads the first byte after
  // the stored elements: six doubles take 48 bytes, and byte 48 has to exist.
  unsigned char bytes[256];
  Destination() { std::memset(bytes, kUntouched, sizeof bytes); }
  bool untouched() const {
    for (unsigned char b : bytes) {
      if (b != kUntouched) return false;
    }
    return true;
  }
  // Element `index` of C type `type` as a double.
  double element(int type, std::size_t index) const {
    // The argument serves only to pick the type. The bytes are copied out with memcpy because the
    // buffer is a plain byte array. The index counts stored numbers, so complex element k has its
    // real part at 2k and its imaginary part at 2k + 1.
    auto read = [&](auto sample) {
      decltype(sample) value;
      std::memcpy(&value, bytes + index * sizeof value, sizeof value);
      return static_cast<double>(value);
    };
    // Types that share a C representation share a reader: char and logical are single unsigned
    // bytes, an enumeration is an int32. The listed types have at most 32 bits or are floating
    // point, so widening to double loses nothing. Another code fails the test instead of reading
    // bytes with a guessed width.
    switch (type) {
      case kTypeDouble: return read(double{});
      case kTypeSingle: return read(float{});
      case kTypeInt8: return read(std::int8_t{});
      case kTypeUint8:
      case kTypeChar:
      case kTypeLogical: return read(std::uint8_t{});
      case kTypeInt16: return read(std::int16_t{});
      case kTypeUint16: return read(std::uint16_t{});
      case kTypeInt32:
      case kTypeEnumeration: return read(std::int32_t{});
      case kTypeUint32: return read(std::uint32_t{});
      default: ADD_FAILURE() << "no C storage for type " << type; return 0;
    }
  }
};

// Has to agree with the types element() reads, since runCases uses it to find where the stored
// elements end. The default covers the one-byte types. It also catches codes such as kTypeInt64,
// for which the width does not matter as long as the case stores no elements: 0 times any width is
// byte 0.
std::size_t widthOf(int type) {
  switch (type) {
    case kTypeDouble: return 8;
    case kTypeSingle:
    case kTypeInt32:
    case kTypeUint32:
    case kTypeEnumeration: return 4;
    case kTypeInt16:
    case kTypeUint16: return 2;
    default: return 1;
  }
}

struct ImportCase {
  const char* what;
  // A function rather than an array, so that the source is created inside the call that imports
  // it. Arrays made while the table is built would count as alive during the cases before their
  // own.
  std::function<mxArray*()> source;
  ImportMatch match;
  int type;
  Complexity complexity;
  int layout;
  std::vector<std::uint32_t> dims;
  std::string message;              // the raised text after the prefix; "" when the import succeeds
  // A flat list of stored numbers in destination order; a complex element takes two entries, real
  // part first.
  std::vector<double> stored = {};  // on success: the destination's elements
  // The complete list, in order. Left empty it means that the case must give no warning at all.
  std::vector<std::string> warnings = {};
};

constexpr const char* kPrefix = "Error evaluating data 'g' in the parent workspace.\n";

class ImportTest : public BridgeTest {
 protected:
  // Imports each case's source under the name "g" with a parameter's prefix set, and checks
  // the message, the destination, the warnings and that no array is left alive.
  void runCases(const std::vector<ImportCase>& cases) {
    for (const ImportCase& c : cases) {
      SCOPED_TRACE(c.what);
      // Warnings add up across calls; without this a case would also be compared with those of the
      // case before it.
      refhost::clearWarnings();
      Destination destination;
      std::optional<std::string> message = raised([&] {
        setErrorPrefix(kPrefix);
        // The import takes over the source, which is why nothing here destroys it and the count at
        // the end of the loop must be zero, after a failure as well as after a success.
        importNamed("g", c.source(), destination.bytes, c.match, c.type, c.complexity, c.layout,
                    c.dims);
      });
      if (!c.message.empty()) {
        // The optional is empty when nothing was raised and then differs from any text, so an
        // import that succeeds by mistake fails here too.
        EXPECT_EQ(message, kPrefix + c.message);
        EXPECT_TRUE(destination.untouched()) << "a failed import changed the destination";
      } else {
        EXPECT_EQ(message, std::nullopt);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
          const double actual = destination.element(c.type, i);
          // NaN compares unequal to itself, so an expected NaN needs its own test.
          if (std::isnan(c.stored[i])) {
            EXPECT_TRUE(std::isnan(actual)) << "element " << i;
          } else {
            EXPECT_EQ(actual, c.stored[i]) << "element " << i;
          }
        }
        // The byte right after the last element must still hold the pattern. Two uint8 values
        // leave byte 2 to check, four doubles byte 32. With nothing stored it is byte 0, which
        // shows a store at the very start.
        EXPECT_EQ(destination.bytes[c.stored.size() * widthOf(c.type)], kUntouched)
            << "stored past the destination";
      }
      std::vector<std::string> warned;
      for (const refhost::Warning& w : refhost::warnings()) warned.push_back(w.text);
      // Checked for failing cases as well: an import that raises must not have warned first.
      EXPECT_EQ(warned, c.warnings);
      EXPECT_EQ(refhost::liveArrays(), 0) << "the import left an array alive";
    }
  }
};

// The order shows in cases that break several rules at once, where the message tells which check
// ran first. The sparse 2-by-2 double goes to three int32 elements, wrong in class and size too,
// yet the sparse message is expected. {1, 2, 40000} into four int16 elements has a bad value and a
// bad size, and the value is reported. Moving a check in the import changes which of these
// messages appears.
TEST_F(ImportTest, FailuresInTheOrderOfTheChecks) {
  // For one dimension the expected size is printed to suit the source: a source with one row gives
  // 1x4, the 2-by-2 one gives 4x1. Bounds are printed with six significant digits, so a value just
  // past a limit can look equal to it, as in the last single case. An index runs over the real
  // parts and then the imaginary ones: with two elements, the second imaginary part is 2 + 1 = 3.
  runCases({
      {"a struct is not numeric", [] { return host::mxCreateStructMatrix(1, 1, 0, nullptr); },
       kConverting, kTypeDouble, kReal, 1, {1}, "MATLAB expression 'g' is not numeric.\n"},
      {"a cell is not numeric", [] { return host::mxCreateCellMatrix(1, 4); },
       kStrict, kTypeDouble, kReal, 1, {4}, "MATLAB expression 'g' is not numeric.\n"},
      {"sparse comes before class and size",
       [] { return refhost::makeSparse(doubles(2, 2, {1, 0, 0, 1})); },
       kStrict, kTypeInt32, kReal, 1, {3}, "'g': Sparse matrices are not supported.\n"},
      {"more than 16 dimensions", [] { return doubleScalar(1); },
       kConverting, kTypeDouble, kReal, 1, std::vector<std::uint32_t>(17, 1),
       "'g': Array with number of dimensions greater than 16 is not supported.\n"},
      {"complex into real, even with zero imaginary parts",
       [] { return doubles(1, 1, {1}, {0}); },
       kConverting, kTypeDouble, kReal, 1, {1}, "Assignment of complex data to noncomplex data 'g'."},
      {"complex comes before the class", [] { return numeric<std::int32_t>(host::mxINT32_CLASS, 1, 1, {1}, {1}); },
       kStrict, kTypeDouble, kReal, 1, {1}, "Assignment of complex data to noncomplex data 'g'."},
      {"strict class mismatch names both classes",
       [] { return numeric<std::int32_t>(host::mxINT32_CLASS, 1, 4, {1, 2, 3, 4}); },
       kStrict, kTypeDouble, kReal, 1, {4}, "Class mismatch for variable 'g'. Expected 'double', Actual 'int32'."},
      {"strict scalar into four elements", [] { return doubleScalar(1); },
       kStrict, kTypeDouble, kReal, 1, {4}, "Size mismatch for MATLAB expression 'g'. Expected = 1x4 Actual = 1x1"},
      {"2-by-2 into four elements", [] { return doubles(2, 2, {1, 2, 3, 4}); },
       kConverting, kTypeDouble, kReal, 1, {4}, "Size mismatch for MATLAB expression 'g'. Expected = 4x1 Actual = 2x2"},
      {"3-by-2 into 2-by-3", [] { return doubles(3, 2, {1, 2, 3, 4, 5, 6}); },
       kStrict, kTypeDouble, kReal, 1, {2, 3}, "Size mismatch for MATLAB expression 'g'. Expected = 2x3 Actual = 3x2"},
      {"a vector into a scalar", [] { return doubles(1, 2, {1, 2}); },
       kConverting, kTypeDouble, kReal, 1, {}, "Size mismatch for MATLAB expression 'g'. Expected = 1x1 Actual = 1x2"},
      {"out of bounds names index, value and bounds", [] { return doubles(1, 2, {300, 2}); },
       kConverting, kTypeUint8, kReal, 1, {2}, "Parameter value out of bounds. g(0) = 300 not between 0 and 255"},
      {"out of bounds at a later index", [] { return doubles(1, 3, {1, 2, -3}); },
       kConverting, kTypeUint8, kReal, 1, {3}, "Parameter value out of bounds. g(2) = -3 not between 0 and 255"},
      {"imaginary parts count after the real parts",
       [] { return doubles(1, 2, {1, 2}, {1, 200}); },
       kConverting, kTypeInt8, kComplex, 1, {2}, "Parameter value out of bounds. g(3) = 200 not between -128 and 127"},
      {"the value check comes before the shape", [] { return doubles(1, 3, {1, 2, 40000}); },
       kConverting, kTypeInt16, kReal, 1, {4}, "Parameter value out of bounds. g(2) = 40000 not between -32768 and 32767"},
      {"logical takes only 0 and 1", [] { return doubleScalar(2); },
       kConverting, kTypeLogical, kReal, 1, {}, "Parameter value out of bounds. g(0) = 2 not between 0 and 1"},
      {"infinity is out of every integer's bounds",
       [] { return doubleScalar(std::numeric_limits<double>::infinity()); },
       kConverting, kTypeInt32, kReal, 1, {}, "Parameter value out of bounds. g(0) = inf not between -2.14748e+09 and 2.14748e+09"},
      {"single: a magnitude below the lower bound", [] { return doubleScalar(-1e-40); },
       kConverting, kTypeSingle, kReal, 1, {}, "Parameter value out of bounds. g(0) = -1e-40 not between -3.40282e+38 and -1.17549e-38"},
      {"single: a magnitude above the upper bound", [] { return doubleScalar(3.4028234663852886e+38); },
       kConverting, kTypeSingle, kReal, 1, {}, "Parameter value out of bounds. g(0) = 3.40282e+38 not between 1.17549e-38 and 3.40282e+38"},
      {"an int64 source into double",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 1, 1, {1}); },
       kConverting, kTypeDouble, kReal, 1, {}, "Unsupported class type int64 for g"},
      {"an int64 source into uint8",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 1, 1, {1}); },
       kConverting, kTypeUint8, kReal, 1, {}, "Unsupported class type int64 for g"},
      {"a uint64 source strictly into uint64",
       [] { return numeric<std::uint64_t>(host::mxUINT64_CLASS, 1, 1, {1}); },
       kStrict, kTypeUint64, kReal, 1, {}, "Unsupported class type uint64 for g"},
      {"a double into int64 non-strictly", [] { return doubleScalar(1); },
       kConverting, kTypeInt64, kReal, 1, {}, "Unsupported class type double for g"},
      // an element of a class without a reading is met only when one is read: the shape
      // check comes first, and no element means nothing to read
      {"an int64 source of the wrong size is a size mismatch",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 1, 2, {1, 2}); },
       kConverting, kTypeDouble, kReal, 1, {4}, "Size mismatch for MATLAB expression 'g'. Expected = 1x4 Actual = 1x2"},
      {"a uint64 source of the wrong size strictly into uint64",
       [] { return numeric<std::uint64_t>(host::mxUINT64_CLASS, 2, 1, {1, 2}); },
       kStrict, kTypeUint64, kReal, 1, {3}, "Size mismatch for MATLAB expression 'g'. Expected = 3x1 Actual = 2x1"},
  });
}

// A single dimension takes a row or a column, while two dimensions must match exactly. A scalar
// fills the whole destination when the match is converting; the table above has the strict
// refusal. Layout 0 reorders the elements and 1 keeps them. A complex destination holds pairs, so
// the real {3, 4} is stored as 3, 0, 4, 0.
TEST_F(ImportTest, ConversionsExpansionAndShapes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A warning does not stop the import: the message stays empty and the converted value is stored.
  // 2.5 becomes 2 by truncation and is reported, while 7 survives unchanged and is not. For 0.1
  // into single both numbers print as 0.1, although the float is about 0.1000000015. Integer, char
  // and logical sources skip the value check, which is why int8 -1 lands in uint8 as 255 without a
  // warning.
  runCases({
      {"loss of information warns and stores the converted value", [] { return doubles(1, 2, {2.5, 7}); },
       kConverting, kTypeUint8, kReal, 1, {2}, "", {2, 7},
       {"Stateflow Runtime Warning: Loss of information casting from parameter value g(0) = 2.5 into 2"}},
      {"NaN into an integer is stored as 0 and reported", [nan] { return doubleScalar(nan); },
       kConverting, kTypeInt8, kReal, 1, {}, "", {0},
       {"Stateflow Runtime Warning: Loss of information casting from parameter value g(0) = nan into 0"}},
      {"NaN and zero pass single's bounds", [nan] { return doubles(1, 2, {nan, 0}); },
       kConverting, kTypeSingle, kReal, 1, {2}, "", {nan, 0}},
      {"a double rounded into single warns", [] { return doubleScalar(0.1); },
       kConverting, kTypeSingle, kReal, 1, {}, "", {static_cast<float>(0.1)},
       {"Stateflow Runtime Warning: Loss of information casting from parameter value g(0) = 0.1 into 0.1"}},
      {"scalar expansion fills every element", [] { return doubleScalar(7); },
       kConverting, kTypeDouble, kReal, 1, {4}, "", {7, 7, 7, 7}},
      {"scalar expansion of a complex value", [] { return doubles(1, 1, {1}, {-2}); },
       kConverting, kTypeDouble, kComplex, 1, {2}, "", {1, -2, 1, -2}},
      {"a row is accepted for one dimension", [] { return doubles(1, 4, {1, 2, 3, 4}); },
       kStrict, kTypeDouble, kReal, 1, {4}, "", {1, 2, 3, 4}},
      {"a column is accepted for one dimension", [] { return doubles(4, 1, {1, 2, 3, 4}); },
       kStrict, kTypeDouble, kReal, 1, {4}, "", {1, 2, 3, 4}},
      {"a scalar for no dimensions", [] { return doubleScalar(9); },
       kStrict, kTypeDouble, kReal, 1, {}, "", {9}},
      {"row-major 2-by-3 takes MATLAB elements 0, 2, 4, 1, 3, 5",
       [] { return doubles(2, 3, {0, 1, 2, 3, 4, 5}); },
       kStrict, kTypeDouble, kReal, 0, {2, 3}, "", {0, 2, 4, 1, 3, 5}},
      {"column-major 2-by-3 keeps MATLAB's order", [] { return doubles(2, 3, {0, 1, 2, 3, 4, 5}); },
       kStrict, kTypeDouble, kReal, 1, {2, 3}, "", {0, 1, 2, 3, 4, 5}},
      {"a real array into a complex destination", [] { return doubles(1, 2, {3, 4}); },
       kStrict, kTypeDouble, kComplex, 1, {2}, "", {3, 0, 4, 0}},
      {"int32 into double converts without a check",
       [] { return numeric<std::int32_t>(host::mxINT32_CLASS, 1, 2, {-7, 2147483647}); },
       kConverting, kTypeDouble, kReal, 1, {2}, "", {-7, 2147483647}},
      {"uint32 values from 2^31 keep their value", [] { return doubleScalar(3e9); },
       kConverting, kTypeUint32, kReal, 1, {}, "", {3e9}},
      {"int32 bounds reach -2^31", [] { return doubleScalar(-2147483648.0); },
       kConverting, kTypeInt32, kReal, 1, {}, "", {-2147483648.0}},
      {"char into uint8 has no check", [] { return host::mxCreateString("A"); },
       kConverting, kTypeUint8, kReal, 1, {}, "", {65}},
      {"logical strictly into logical", [] { return host::mxCreateLogicalScalar(true); },
       kStrict, kTypeLogical, kReal, 1, {}, "", {1}},
      {"single into int16 truncates toward zero", [] { return numeric<float>(host::mxSINGLE_CLASS, 1, 2, {-2.75f, 3.5f}); },
       kConverting, kTypeInt16, kReal, 1, {2}, "", {-2, 3},
       {"Stateflow Runtime Warning: Loss of information casting from parameter value g(0) = -2.75 into -2",
        "Stateflow Runtime Warning: Loss of information casting from parameter value g(1) = 3.5 into 3"}},
      {"int8 into uint8 has no check and keeps the low bits",
       [] { return numeric<std::int8_t>(host::mxINT8_CLASS, 1, 1, {-1}); },
       kConverting, kTypeUint8, kReal, 1, {}, "", {255}},
      {"an empty int64 array into no elements reads nothing",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 0, 0, {}); },
       kStrict, kTypeInt64, kReal, 1, {0, 0}, "", {}},
      {"an empty int64 array non-strictly into int32: no element to check",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 0, 0, {}); },
       kConverting, kTypeInt32, kReal, 1, {0, 0}, "", {}},
      {"an empty uint64 array non-strictly into uint8: no element to check",
       [] { return numeric<std::uint64_t>(host::mxUINT64_CLASS, 0, 0, {}); },
       kConverting, kTypeUint8, kReal, 1, {0, 0}, "", {}},
      {"an empty int64 array non-strictly into double",
       [] { return numeric<std::int64_t>(host::mxINT64_CLASS, 0, 0, {}); },
       kConverting, kTypeDouble, kReal, 1, {0, 0}, "", {}},
  });
}

// An "embedded." object is converted by the MATLAB function named after the destination type.
TEST_F(ImportTest, EmbeddedObjectIsConvertedByTheDestinationsClassFunction) {
  std::vector<std::string> called;
  // Has to be fetched before the spy takes over the name. Looked up later, "int8" would be the spy
  // itself, which would then call itself without end.
  const refhost::MatlabFunction builtin = refhost::registeredFunction("int8");
  ASSERT_TRUE(builtin);
  ScopedFunction spy("int8", [&](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    // Notes the class of the argument and passes the call on, so the real conversion still takes
    // place. The comparison below also proves that it ran exactly once.
    called.push_back(host::mxGetClassName(prhs[0]));
    builtin(nlhs, plhs, nrhs, prhs);
  });
  std::int8_t stored = 0;
  mexCall([&] {
    importNamed("g", refhost::createObject("embedded.fi", doubleScalar(2.5)), &stored, kStrict,
                kTypeInt8, kReal, 1, {});
  });
  EXPECT_EQ(called, std::vector<std::string>{"embedded.fi"});
  // The value shows which conversion was used: the import's own casts truncate and would have
  // stored 2.
  EXPECT_EQ(stored, 3);  // MATLAB's int8 rounds half away from zero
}

TEST_F(ImportTest, EnumerationIsImportedAsItsUnderlyingInt32) {
  std::int32_t stored[2] = {0, 0};
  mexCall([&] {
    mxArray* underlying = numeric<std::int32_t>(host::mxINT32_CLASS, 1, 2, {4, -1});
    // The match is strict although the source's class is "Mode", so the import must look at the
    // int32 values underneath rather than compare class names.
    importNamed("mode", refhost::createEnumeration("Mode", underlying), stored, kStrict,
                kTypeEnumeration, kReal, 1, {{2}});
  });
  EXPECT_EQ(stored[0], 4);
  EXPECT_EQ(stored[1], -1);
}

TEST_F(ImportTest, MissingArrayReachesTheAssertion) {
  // A value the import would not produce, so that any store shows in the last check.
  double stored = -1;
  std::optional<std::string> message = raised([&] {
    setErrorPrefix("P: ");
    importNamed("g", nullptr, &stored, kConverting, kTypeDouble, kReal, 1, {});
  });
  EXPECT_EQ(message, "P: aSrcMx != NULL");
  // The command window gets a longer report than the raised text. Just its end is searched for,
  // the expression on a line of its own after a colon.
  EXPECT_NE(refhost::commandWindow().find(":\n\taSrcMx != NULL\n"), std::string::npos);
  EXPECT_EQ(stored, -1);
}

TEST_F(ImportTest, FailedEmbeddedConversionReachesTheAssertion) {
  // Reports an error and sets no output, so the conversion yields no array. The import is then
  // expected to stop at its null assertion, and the function's own "cannot convert" is not the
  // message that arrives.
  ScopedFunction failing("double", [](int, mxArray*[], int, mxArray*[]) {
    refhost::matlabError("test:double", "cannot convert");
  });
  double stored = -1;
  std::optional<std::string> message = raised([&] {
    importNamed("g", refhost::createObject("embedded.fi", doubleScalar(1)), &stored, kConverting,
                kTypeDouble, kReal, 1, {});
  });
  EXPECT_EQ(message, "aSrcMx != NULL");
  EXPECT_EQ(stored, -1);
}

TEST_F(ImportTest, ImpossibleTypeCodeReachesTheAssertion) {
  for (int type : {12, 14, 17, -1}) {
    SCOPED_TRACE(type);
    // Fresh for each code, so a store made under one code cannot be blamed on another.
    Destination destination;
    std::optional<std::string> message = raised([&] {
      importNamed("g", doubleScalar(1), destination.bytes, kStrict, type, kReal, 1, {});
    });
    EXPECT_EQ(message, "0");
    EXPECT_TRUE(destination.untouched());
  }
}

TEST_F(ImportTest, TextDestinationHasNoStorageHere) {
  Destination destination;
  std::optional<std::string> message = raised([&] {
    // kTypeText works as a source type for exportValue, but as a destination it must end in the
    // assertion before a byte is written.
    importNamed("g", host::mxCreateString("ab"), destination.bytes, kStrict, kTypeText, kReal, 1,
                {{2}});
  });
  EXPECT_EQ(message, "0");
  EXPECT_TRUE(destination.untouched());
}

TEST_F(ImportTest, NameWithAParentIsTheExtractedMessageId) {
  const DataIdentifier parent{"simState", nullptr};
  const DataIdentifier child{"xt", &parent};
  char* built = host::emlrtExtractMessageId(&child);
  // Must stop the test here, since building a std::string from a null pointer is undefined.
  ASSERT_NE(built, nullptr);
  // Copied first, because the buffer is released on the next line and the name is needed for the
  // final comparison. Taking the name from the host function, instead of spelling it out, ties the
  // test to whatever form that function gives a child with a parent.
  const std::string displayName = built;
  host::mxFree(built);

  double stored = 0;
  std::optional<std::string> message = raised([&] {
    // A char source for a strict double destination fails the class check, whose message carries
    // the name. The identifier points to its parent, so both must live until this call returns.
    importIdentified(&child, host::mxCreateString("x"), &stored, kStrict, kTypeDouble, kReal, 1, {});
  });
  EXPECT_EQ(message, "Class mismatch for variable '" + displayName +
                         "'. Expected 'double', Actual 'char'.");
}

TEST_F(ImportTest, ImportOfAReferenceLeavesTheValueAlive) {
  mexCall([] {
    mxArray* value = doubles(1, 2, {5, 6});
    double stored[2] = {0, 0};
    // An import uses up the array it is given. Passing a reference lets it use up the reference
    // alone, so the value can be read below and must still be destroyed by this test.
    importNamed("g", makeReference(value), stored, kStrict, kTypeDouble, kReal, 1, {{2}});
    EXPECT_EQ(stored[0], 5);
    EXPECT_EQ(stored[1], 6);
    EXPECT_EQ(host::mxGetPr(value)[1], 6);
    host::mxDestroyArray(value);
  });
}

TEST(PositionMap, RowMajorSubscriptsRecombineColumnMajor) {
  const std::uint32_t matrix[] = {2, 3};
  std::vector<std::size_t> mapped;
  for (std::size_t i = 0; i < 6; ++i) mapped.push_back(positionMap(i, kLayoutRowMajor, matrix));
  // Position 4 is row 1, column 1, as 4 = 3 * 1 + 1; in column-major order that element sits at 1
  // + 2 * 1 = 3.
  EXPECT_EQ(mapped, (std::vector<std::size_t>{0, 2, 4, 1, 3, 5}));

  // 2-by-3-by-2: row-major position (i, j, k) = 6i + 2j + k goes to i + 2j + 6k
  const std::uint32_t cube[] = {2, 3, 2};
  // Three dimensions show that the subscripts are taken apart and recombined in general, which
  // swapping two of them would not prove. The row-major strides are 6, 2, 1 and the column-major
  // ones 1, 2, 6. Subscripts (0, 1, 1) are position 2 + 1 = 3 and must map to 2 + 6 = 8.
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(positionMap(6 * i + 2 * j + k, kLayoutRowMajor, cube), i + 2 * j + 6 * k);
      }
    }
  }
  // Both sides use MATLAB's order here, so the map must return each position unchanged.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(positionMap(i, kLayoutColumnMajor, matrix), i);
}

}  // namespace
}  // namespace quarvelin::testing
