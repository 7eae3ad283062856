// The host's stand-in MATLAB functions: class conversions, "message", "warning", "error",
// "errordlg", "fprintf", "disp", "lasterr".
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/host_test.h"

namespace {

using namespace host;
using refhost::test::charRow;
using refhost::test::doublesOf;
using refhost::test::textOf;

// Sends the tests' function calls through one trapped path, call(), and gathers what comes back:
// results in results_, the failure text in error_, and echoed output in echoed_. Arguments are
// made and destroyed by the tests; results belong to the fixture and must not be destroyed by a
// test.
class MatlabFunctionsTest : public ArrayTest {
 protected:
  // The command window and the warning list belong to the host and outlive a test, so they are
  // emptied first; otherwise a count such as the three warnings below would include entries of an
  // earlier test.
  void SetUp() override {
    ArrayTest::SetUp();
    refhost::clearCommandWindow();
    refhost::clearWarnings();
    echoed_.clear();
    // The callback holds `this`, so it must be taken out before the fixture goes; TearDown does
    // that. An entry joins kind and text, as in "warning:raw".
    refhost::setEcho([this](const std::string& kind, const std::string& text) {
      echoed_.push_back(kind + ":" + text);
    });
  }
  // Resets the trap flag here too, because an error that left the lambda of call() early would
  // skip the reset there.
  void TearDown() override {
    for (mxArray* result : results_) mxDestroyArray(result);
    refhost::setEcho(nullptr);
    refhost::clearCommandWindow();
    refhost::clearWarnings();
    mexSetTrapFlag(0);
    ArrayTest::TearDown();
  }

  // Calls `name` trapped with `arguments` (which stay the test's) inside one MEX call; answers
  // the first result (null on failure; destroyed by the fixture) and leaves the error text in
  // `error_`.
  mxArray* call(const char* name, std::vector<mxArray*> arguments, int nlhs = 1) {
    // Stays null when the call fails, and also when nlhs is 0, so a null answer alone does not
    // prove a failure.
    mxArray* result = nullptr;
    // Cleared first, so that an empty `error_` after the call means this call succeeded.
    error_.clear();
    refhost::CallOutcome outcome = refhost::runMexCall([&] {
      // With the flag at 1 a failing function gives a nonzero status instead of ending the MEX
      // call, which leaves room to read its error text.
      mexSetTrapFlag(1);
      // There is one slot, so nlhs may be 0 or 1.
      mxArray* results[1] = {nullptr};
      int status = mexCallMATLAB(nlhs, results, static_cast<int>(arguments.size()),
                                 arguments.data(), name);
      mexSetTrapFlag(0);
      if (status != 0) {
        error_ = refhost::lastError();
        return;
      }
      result = results[0];
      // Takes the result out of the arrays that the end of the MEX call reclaims; without it the
      // pointer returned below would dangle.
      refhost::handToCaller(result);
    });
    if (result != nullptr) results_.push_back(result);
    // A trapped failure is not a failed MEX call, so this holds in the tests that expect an error
    // too.
    EXPECT_FALSE(outcome.failed) << outcome.error;
    refhost::test::expectNothingReclaimed(outcome);
    return result;
  }

  std::string error_;
  // What the host echoed, in order, as "kind:text".
  std::vector<std::string> echoed_;
  std::vector<mxArray*> results_;
};

// Copies the real part. The class is not checked, so T must be the array's storage type: char16_t
// for char, std::uint8_t for logical.
template <class T>
std::vector<T> elementsOf(const mxArray* array) {
  const T* data = static_cast<const T*>(mxGetData(array));
  return std::vector<T>(data, data + mxGetNumberOfElements(array));
}

TEST_F(MatlabFunctionsTest, IntegerConversionsRoundHalfAwayFromZeroAndSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For int8, 127.6 rounds to 128 and is clamped to 127, and NaN gives 0. The value just below one
  // half guards against rounding by adding 0.5: that sum is exactly 1.0 in double, so its floor
  // would be 1 instead of 0.
  mxArray* values = refhost::test::doubleRow({2.5, -2.5, 127.6, -200, nan, inf, -inf, 0.49999999999999994, -0.5});
  mxArray* int8s = call("int8", {values});
  ASSERT_NE(int8s, nullptr) << error_;
  EXPECT_EQ(mxGetClassID(int8s), mxINT8_CLASS);
  EXPECT_EQ(elementsOf<std::int8_t>(int8s), (std::vector<std::int8_t>{3, -3, 127, -128, 0, 127, -128, 0, -1}));
  mxArray* uint8s = call("uint8", {values});
  // Negative values end at 0 whether or not they round first: -0.5 rounds to -1 and is clamped.
  // 127.6 now fits, as 128.
  EXPECT_EQ(elementsOf<std::uint8_t>(uint8s), (std::vector<std::uint8_t>{3, 0, 128, 0, 0, 255, 0, 0, 0}));
  mxArray* chars = call("char", {values});
  EXPECT_EQ(mxGetClassID(chars), mxCHAR_CLASS);
  // Element 2 is 127.6: char rounds it to 128, where truncation would give 0x7F.
  EXPECT_EQ(elementsOf<char16_t>(chars)[2], u'\x80');

  // The first literal has no exact double and becomes 2^63, one above INT64_MAX, so int64 clamps
  // it while uint64 holds it exactly. The third is 2^64, one above UINT64_MAX. The last rounds to
  // 2147483648, which fits int64 but is one too many for int32.
  mxArray* wide = refhost::test::doubleRow({9223372036854775807.0, -9223372036854775808.0, 18446744073709551616.0, 2147483647.5});
  EXPECT_EQ(elementsOf<std::int64_t>(call("int64", {wide})),
            (std::vector<std::int64_t>{INT64_MAX, INT64_MIN, INT64_MAX, 2147483648}));
  EXPECT_EQ(elementsOf<std::uint64_t>(call("uint64", {wide})),
            (std::vector<std::uint64_t>{9223372036854775808u, 0, UINT64_MAX, 2147483648u}));
  EXPECT_EQ(elementsOf<std::int32_t>(call("int32", {wide})),
            (std::vector<std::int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}));
  for (mxArray* a : {values, wide}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, ConversionsBetweenClassesKeepSizesAndComplexParts) {
  const mwSize dims[3] = {2, 1, 3};
  // The new array is zero-filled; the test sets just the first of its six elements, in both parts.
  mxArray* int32s = mxCreateNumericArray(3, dims, mxINT32_CLASS, mxCOMPLEX);
  static_cast<std::int32_t*>(mxGetData(int32s))[0] = 70000;
  static_cast<std::int32_t*>(mxGetImagData(int32s))[0] = -70000;
  mxArray* int16s = call("int16", {int32s});
  EXPECT_EQ(refhost::test::dimsOf(int16s), (std::vector<std::size_t>{2, 1, 3}));
  // An assertion, because the imaginary data is dereferenced below.
  ASSERT_TRUE(mxIsComplex(int16s));
  // The parts saturate separately: 70000 stops at the upper limit, -70000 at the lower.
  EXPECT_EQ(static_cast<std::int16_t*>(mxGetData(int16s))[0], 32767);
  EXPECT_EQ(static_cast<std::int16_t*>(mxGetImagData(int16s))[0], -32768);
  mxArray* doubles = call("double", {int32s});
  EXPECT_EQ(mxGetPr(doubles)[0], 70000.0);
  EXPECT_EQ(mxGetPi(doubles)[0], -70000.0);

  mxArray* letter = charRow("A");
  EXPECT_EQ(doublesOf(call("double", {letter})), std::vector<double>{65});
  mxArray* tenth = mxCreateDoubleScalar(0.1);
  mxArray* single = call("single", {tenth});
  // The double nearest 0.1, rounded to single, is the same value as the literal 0.1f.
  EXPECT_EQ(*static_cast<float*>(mxGetData(single)), 0.1f);
  mxArray* flags = refhost::makeSparse(refhost::test::doubleRow({0, 2, -0.5}));
  mxArray* logical = call("logical", {flags});
  EXPECT_TRUE(mxIsSparse(logical));
  // Three elements are read from the sparse result, its zero included. Nonzero values become 1,
  // the negative fraction too.
  EXPECT_EQ(elementsOf<std::uint8_t>(logical), (std::vector<std::uint8_t>{0, 1, 1}));
  for (mxArray* a : {int32s, letter, tenth, flags}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, ObjectsConvertTheirValueAndContainersFail) {
  // The object takes over the scalar, so the clean-up destroys `fixed` alone. Its -4.5 then rounds
  // away from zero to -5, as a plain double would.
  mxArray* fixed = refhost::createObject("embedded.fi", mxCreateDoubleScalar(-4.5));
  mxArray* converted = call("int8", {fixed});
  ASSERT_NE(converted, nullptr) << error_;
  EXPECT_EQ(elementsOf<std::int8_t>(converted), std::vector<std::int8_t>{-5});
  mxArray* underlying = mxCreateNumericMatrix(1, 1, mxUINT8_CLASS, mxREAL);
  *static_cast<std::uint8_t*>(mxGetData(underlying)) = 3;
  mxArray* color = refhost::createEnumeration("Color", underlying);
  mxArray* number = call("double", {color});
  EXPECT_EQ(doublesOf(number), std::vector<double>{3});

  // A conversion that must fail: `value` is passed to `function`, and the error text must equal
  // `error` exactly.
  struct Case {
    mxArray* value;
    const char* function;
    const char* error;
  };
  const char* fields[] = {"a"};
  mxArray* record = mxCreateStructMatrix(1, 1, 1, fields);
  mxArray* cells = mxCreateCellMatrix(1, 1);
  mxArray* message = refhost::createMessage("a:b", "text");
  mxArray* nan = mxCreateDoubleScalar(std::nan(""));
  // Its imaginary part is zero, so the refusal below depends on the array being complex, not on
  // the value of that part.
  mxArray* complex = mxCreateDoubleMatrix(1, 1, mxCOMPLEX);
  // The message row shows that not all objects convert, unlike the two above. NaN, which int8
  // turns into 0, is an error for logical.
  const Case cases[] = {
      {record, "double", "Conversion to double from struct is not possible."},
      {cells, "int32", "Conversion to int32 from cell is not possible."},
      {message, "double", "Conversion to double from message is not possible."},
      {nan, "logical", "NaN's cannot be converted to logicals."},
      {complex, "logical", "Complex values cannot be converted to logicals."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.function, {c.value}), nullptr);
    EXPECT_EQ(error_, c.error);
  }
  EXPECT_EQ(call("double", {}), nullptr);
  EXPECT_EQ(error_, "Not enough input arguments.");
  for (mxArray* a : {fixed, color, record, cells, message, nan, complex}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, MessageFillsItsHolesFromTheCatalog) {
  mxArray* id = charRow("Coder:toolbox:int_forloop_overflow");
  mxArray* hole = charRow("int32");
  mxArray* message = call("message", {id, hole});
  ASSERT_NE(message, nullptr) << error_;
  EXPECT_STREQ(mxGetClassName(message), "message");
  // A message object's value is a struct with the fields Identifier and Text. It stays part of the
  // object, so it is not destroyed here.
  const mxArray* value = refhost::objectValue(message);
  EXPECT_EQ(textOf(mxGetField(value, 0, "Identifier")), "Coder:toolbox:int_forloop_overflow");
  EXPECT_EQ(textOf(mxGetField(value, 0, "Text")),
            "The loop variable of class int32 might overflow on the last iteration of the for "
            "loop. This could lead to an infinite loop.");
  EXPECT_EQ(call("message", {id}), nullptr);  // its hole has no argument
  EXPECT_EQ(error_, "Too few arguments for message 'Coder:toolbox:int_forloop_overflow'.");

  mxArray* singular = charRow("Coder:MATLAB:singularMatrix");
  mxArray* plain = call("message", {singular});
  EXPECT_EQ(textOf(mxGetField(refhost::objectValue(plain), 0, "Text")),
            "Matrix is singular to working precision.");
  mxArray* unknown = charRow("Coder:no:such");
  EXPECT_EQ(call("message", {unknown}), nullptr);
  EXPECT_EQ(error_, "Message ID 'Coder:no:such' was not found.");
  for (mxArray* a : {id, hole, singular, unknown}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, WarningRecordsAndEchoesErrorFails) {
  mxArray* message = refhost::createMessage("Coder:MATLAB:singularMatrix",
                                            "Matrix is singular to working precision.");
  // With nlhs 0 the answer is null on success as well, so the next line looks at `error_` to tell
  // the two apart.
  EXPECT_EQ(call("warning", {message}, 0), nullptr);
  EXPECT_TRUE(error_.empty()) << error_;
  mxArray* id = charRow("test:half");
  mxArray* format = charRow("50%% done");
  // The first text is the identifier and the second a format, in which "%%" becomes "%".
  call("warning", {id, format}, 0);
  mxArray* off = charRow("off");
  call("warning", {off, id}, 0);  // a warning state, not a warning
  mexWarnMsgTxt("raw");
  // Three: the message object, the identifier with its format, and the raw text. The call with
  // "off" adds none.
  ASSERT_EQ(refhost::warnings().size(), 3u);
  EXPECT_EQ(refhost::warnings()[0].identifier, "Coder:MATLAB:singularMatrix");
  EXPECT_EQ(refhost::warnings()[0].text, "Matrix is singular to working precision.");
  EXPECT_EQ(refhost::warnings()[1].identifier, "test:half");
  EXPECT_EQ(refhost::warnings()[1].text, "50% done");
  EXPECT_EQ(refhost::warnings()[2].identifier, "");
  // The echo carries the text without the identifier.
  EXPECT_EQ(echoed_, (std::vector<std::string>{"warning:Matrix is singular to working precision.",
                                               "warning:50% done", "warning:raw"}));

  EXPECT_EQ(call("error", {message}, 0), nullptr);
  EXPECT_EQ(error_, "Matrix is singular to working precision.");
  mxArray* empty = charRow("");
  call("error", {empty}, 0);  // an empty message raises nothing
  EXPECT_TRUE(error_.empty());
  call("error", {id, format}, 0);
  EXPECT_EQ(error_, "50% done");
  // Reads the text kept by the host, which clearing `error_` in call() does not touch.
  mxArray* last = call("lasterr", {});
  EXPECT_EQ(textOf(last), "50% done");
  for (mxArray* a : {message, id, format, off, empty}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, FprintfPrintsALoneFormatToTheCommandWindow) {
  mxArray* one = mxCreateDoubleScalar(1);
  mxArray* text = charRow("100%% sure\nvalue %d, %5.2f;%");
  mxArray* count = call("fprintf", {one, text});
  // "%%" prints "%", the two conversions without arguments print nothing, and the lone "%" at the
  // end stays.
  EXPECT_EQ(refhost::commandWindow(), "100% sure\nvalue , ;%");
  // Ten characters up to and including the newline, then ten more for "value , ;%".
  EXPECT_EQ(doublesOf(count), std::vector<double>{20});
  EXPECT_EQ(echoed_, std::vector<std::string>{"output:100% sure\nvalue , ;%"});
  mxArray* three = mxCreateDoubleScalar(3);
  EXPECT_EQ(call("fprintf", {three, text}, 0), nullptr);
  EXPECT_EQ(error_, "Invalid file identifier. Use fopen to generate a valid file identifier.");
  // A value for the format's holes is refused: after the file identifier the host takes the format
  // alone.
  EXPECT_EQ(call("fprintf", {one, text, one}, 0), nullptr);
  EXPECT_EQ(error_, "Too many input arguments.");

  refhost::clearCommandWindow();
  const mwSize dims[2] = {2, 2};
  mxArray* rows = mxCreateCharArray(2, dims);
  // Data runs down the columns, so a, c, b, d makes the rows "ab" and "cd", which disp prints as
  // one line apiece.
  auto* codes = static_cast<char16_t*>(mxGetData(rows));
  codes[0] = u'a';
  codes[1] = u'c';
  codes[2] = u'b';
  codes[3] = u'd';
  call("disp", {rows}, 0);
  call("disp", {one}, 0);
  EXPECT_EQ(refhost::commandWindow(), "ab\ncd\n1\n");
  for (mxArray* a : {one, text, three, rows}) mxDestroyArray(a);
}

TEST_F(MatlabFunctionsTest, ErrordlgRecordsTheDialog) {
  // The fixture does not clear the dialogs, so the new ones are counted from here.
  std::size_t before = refhost::dialogs().size();
  mxArray* text = charRow("Port 3 is wrong");
  mxArray* title = charRow("Stateflow");
  mxArray* mode = charRow("modal");
  call("errordlg", {text, title, mode}, 0);
  // Without arguments a dialog is still recorded, under the default title checked below.
  call("errordlg", {}, 0);
  ASSERT_EQ(refhost::dialogs().size(), before + 2);
  const refhost::Dialog& dialog = refhost::dialogs()[before];
  EXPECT_EQ(dialog.text, "Port 3 is wrong");
  EXPECT_EQ(dialog.title, "Stateflow");
  EXPECT_EQ(dialog.mode, "modal");
  EXPECT_EQ(refhost::dialogs()[before + 1].title, "Error Dialog");
  EXPECT_EQ(echoed_.front(), "dialog:Port 3 is wrong");
  for (mxArray* a : {text, title, mode}) mxDestroyArray(a);
}

}  // namespace
