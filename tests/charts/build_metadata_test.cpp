// The charts' build metadata: check sums, autoinheritance info and the resolved functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "charts/charts.h"
#include "tests/charts/chart_block.h"

namespace {

using refhost::test::dimsOf;
using refhost::test::doublesOf;
using refhost::test::textOf;

using refhost::test::inMexCall;

// The metadata functions are called directly, without a chart block, so the plain host fixture is
// enough and ChartTest's simulation functions are not needed.
class BuildMetadataTest : public HostTest {};

// The function names of the resolved calls, in row order.
const std::vector<std::string> kC2Names = {
    "sign", "eml_scalar_sign", "mtimes", "cos", "eml_scalar_cos", "sin", "eml_scalar_sin",
    "mpower", "power", "eml_scalar_eg", "eml_scalexp_alloc", "floor", "eml_scalar_floor",
    "mldivide", "eml_lusolve", "eml_index_class", "eml_index_class", "eml_xgetrf",
    "eml_lapack_xgetrf", "eml_matlab_zgetrf", "realmin", "eml_realmin", "eml_float_model", "eps",
    "eml_is_float_class", "eml_eps", "eml_float_model", "min", "eml_min_or_max", "eml_scalar_eg",
    "eml_scalexp_alloc", "eml_index_class", "eml_scalar_eg", "colon", "floor", "intmin", "intmax",
    "intmin", "intmax", "eml_isa_uint", "eml_unsigned_class", "eml_index_class",
    "eml_index_class", "intmax", "eml_isa_uint", "eml_index_plus", "eml_index_class",
    "eml_int_forloop_overflow_check", "intmax", "eml_index_class", "eml_index_plus",
    "eml_int_forloop_overflow_check", "eml_index_minus", "eml_index_class", "eml_index_minus",
    "eml_index_times", "eml_index_class", "eml_index_plus", "eml_ixamax", "eml_blas_inline",
    "length", "eml_index_class", "eml_index_class", "eml_refblas_ixamax", "eml_index_class",
    "eml_xcabs1", "abs", "eml_scalar_abs", "eml_int_forloop_overflow_check", "eml_index_plus",
    "eml_xswap", "eml_blas_inline", "eml_index_class", "eml_refblas_xswap", "eml_index_class",
    "abs", "eml_scalar_abs", "eml_int_forloop_overflow_check", "eml_index_plus", "eml_div",
    "eml_xgeru", "eml_blas_inline", "eml_xger", "eml_blas_inline", "intmax", "min",
    "eml_scalar_eg", "eml_scalexp_alloc", "eml_scalar_eg", "mtimes", "eml_index_class",
    "eml_refblas_xger", "eml_refblas_xgerx", "eml_index_class", "abs", "eml_index_minus",
    "eml_int_forloop_overflow_check", "eml_index_plus", "eml_index_plus", "eml_warning",
    "eml_scalar_eg", "eml_int_forloop_overflow_check", "eml_xtrsm", "eml_blas_inline", "mtimes",
    "eml_index_class", "eml_scalar_eg", "eml_refblas_xtrsm", "eml_scalar_eg", "eml_index_minus",
    "eml_index_class", "eml_index_times", "eml_index_plus", "eml_int_forloop_overflow_check",
    "eml_index_plus", "intmin", "eml_div", "abs",
};
// Repeated names are intended: a function has one row for each combination of calling context and
// dominant type. In this list "mtimes" stands at rows 4, 17 and 22, and of these only row 17 is
// called by the chart itself. The list's length is also the expected row count, so its entries
// must not be sorted or merged.
const std::vector<std::string> kC3Names = {
    "eye", "eml_assert_valid_size_arg", "isinf", "mtimes", "eml_index_class", "intmax",
    "eml_is_float_class", "min", "eml_min_or_max", "eml_scalar_eg", "eml_scalexp_alloc",
    "eml_index_class", "eml_scalar_eg", "eml_index_class", "eml_int_forloop_overflow_check",
    "intmax", "mtimes", "eml_index_class", "eml_scalar_eg", "eml_xgemm", "eml_blas_inline",
    "mtimes", "eml_index_class", "eml_scalar_eg", "eml_refblas_xgemm", "sign", "eml_scalar_sign",
    "cos", "eml_scalar_cos", "sin", "eml_scalar_sin", "mpower", "power", "eml_scalar_eg",
    "eml_scalexp_alloc", "floor", "eml_scalar_floor", "mldivide", "eml_lusolve",
    "eml_index_class", "eml_index_class", "eml_xgetrf", "eml_lapack_xgetrf", "eml_matlab_zgetrf",
    "realmin", "eml_realmin", "eml_float_model", "eps", "eml_is_float_class", "eml_eps",
    "eml_float_model", "min", "eml_scalar_eg", "eml_scalexp_alloc", "eml_scalar_eg", "colon",
    "floor", "intmin", "intmax", "intmin", "intmax", "eml_isa_uint", "eml_unsigned_class",
    "eml_index_class", "eml_index_class", "intmax", "eml_isa_uint", "eml_index_plus",
    "eml_index_class", "eml_int_forloop_overflow_check", "eml_index_class", "eml_index_plus",
    "eml_int_forloop_overflow_check", "eml_index_minus", "eml_index_class", "eml_index_minus",
    "eml_index_times", "eml_index_class", "eml_index_plus", "eml_ixamax", "eml_blas_inline",
    "length", "eml_index_class", "eml_index_class", "eml_refblas_ixamax", "eml_index_class",
    "eml_xcabs1", "abs", "eml_scalar_abs", "eml_int_forloop_overflow_check", "eml_index_plus",
    "eml_xswap", "eml_blas_inline", "eml_index_class", "eml_refblas_xswap", "eml_index_class",
    "abs", "eml_scalar_abs", "eml_int_forloop_overflow_check", "eml_index_plus", "eml_div",
    "eml_xgeru", "eml_blas_inline", "eml_xger", "eml_blas_inline", "intmax", "min", "mtimes",
    "eml_index_class", "eml_refblas_xger", "eml_refblas_xgerx", "eml_index_class", "abs",
    "eml_index_minus", "eml_int_forloop_overflow_check", "eml_index_plus", "eml_index_plus",
    "eml_warning", "eml_scalar_eg", "eml_int_forloop_overflow_check", "eml_xtrsm",
    "eml_blas_inline", "mtimes", "eml_index_class", "eml_scalar_eg", "eml_refblas_xtrsm",
    "eml_scalar_eg", "eml_index_minus", "eml_index_class", "eml_index_times", "eml_index_plus",
    "eml_int_forloop_overflow_check", "eml_index_plus", "intmin", "eml_div", "abs",
};

// Ends with a slash, so that cutting this prefix off a path leaves text that begins with the
// folder name.
constexpr const char* kRoot = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/";
// The folders allowed directly below kRoot; a deeper path such as "eml/sub" would not be found
// here.
const std::set<std::string> kFolders = {"datafun", "elfun", "elmat", "eml", "ops"};

// Reads the element in its stored type after checking class and count. The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void, and this one returns the value.
std::uint32_t uint32Of(const host::mxArray* value) {
  EXPECT_EQ(host::mxGetClassID(value), host::mxUINT32_CLASS);
  EXPECT_EQ(host::mxGetNumberOfElements(value), 1u);
  return *static_cast<const std::uint32_t*>(host::mxGetData(value));
}

// The height is checked for empty texts too: the context of a chart's own call is empty, yet it
// must be a char array one row high, not 0-by-0.
std::string textRow(const host::mxArray* value) {
  EXPECT_TRUE(host::mxIsChar(value));
  EXPECT_EQ(host::mxGetM(value), 1u);
  return textOf(value);
}

TEST_F(BuildMetadataTest, CheckSumsAreFixedAndDiffer) {
  inMexCall([] {
    // The caller supplies the 1-by-4 arrays and keeps them; the check-sum functions only fill them
    // in.
    host::mxArray* c2 = host::mxCreateDoubleMatrix(1, 4, host::mxREAL);
    host::mxArray* c3 = host::mxCreateDoubleMatrix(1, 4, host::mxREAL);
    quarvelin::c2_Quarvelin_chartCheckSum(c2);
    quarvelin::c3_Quarvelin_chartCheckSum(c3);
    EXPECT_EQ(doublesOf(c2), (std::vector<double>{1438067201, 1608888574, 11814766, 2015744724}));
    EXPECT_EQ(doublesOf(c3), (std::vector<double>{2417197405, 822560610, 330940192, 488982940}));
    // The second pass writes chart 2's sums over chart 3's. The arrays can only match afterwards
    // if all four elements were overwritten and a repeated call gives the same numbers.
    quarvelin::c2_Quarvelin_chartCheckSum(c3);
    quarvelin::c2_Quarvelin_chartCheckSum(c2);
    EXPECT_EQ(doublesOf(c2), doublesOf(c3));
    host::mxDestroyArray(c2);
    host::mxDestroyArray(c3);
  });
}

// The interface each chart was compiled for.
TEST_F(BuildMetadataTest, AutoinheritanceInfoDescribesTheInterface) {
  struct Case {
    int chart;
    std::string checksum;
    // One number for each port: its row count, the column count being 1 throughout. Parameters are
    // scalars, so for them a count is enough.
    std::vector<double> inputs, outputs;
    std::size_t parameters;
  };
  // Chart 2, for example, has three inputs of sizes 4-by-1, 1-by-1 and 1-by-1, one 4-by-1 output
  // and seven parameters.
  const Case cases[] = {
      {2, "3tn5ZQS20tf3AyB29oPFhE", {4, 1, 1}, {4}, 7},
      {3, "gfjKFT2jSYidbsOEhkZfkB", {4, 2, 2, 2, 2}, {1, 1, 2}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chart);
    inMexCall([&] {
      host::mxArray* info = c.chart == 2 ? quarvelin::c2_Quarvelin_autoinheritanceInfo()
                                         : quarvelin::c3_Quarvelin_autoinheritanceInfo();
      // The order matters, because the fields are checked by number and not just by name.
      const char* fields[] = {"checksum", "inputs", "parameters", "outputs", "locals"};
      // A failing ASSERT returns from the lambda it stands in and not from the test body; here it
      // keeps the loop below from asking for fields that do not exist.
      ASSERT_EQ(host::mxGetNumberOfFields(info), 5);
      EXPECT_EQ(dimsOf(info), (std::vector<std::size_t>{1, 1}));
      for (int f = 0; f < 5; ++f) EXPECT_STREQ(host::mxGetFieldNameByNumber(info, f), fields[f]);
      EXPECT_EQ(textRow(host::mxGetField(info, 0, "checksum")), c.checksum);
      // Inputs, parameters and outputs share one layout, a 1-by-n struct array with an entry for
      // each element of `rows`. Given {4, 1, 1} it expects three entries whose sizes are [4 1], [1
      // 1] and [1 1].
      auto checkList = [&](const char* name, const std::vector<double>& rows) {
        SCOPED_TRACE(name);
        const host::mxArray* list = host::mxGetField(info, 0, name);
        ASSERT_TRUE(host::mxIsStruct(list));
        EXPECT_EQ(dimsOf(list), (std::vector<std::size_t>{1, rows.size()}));
        ASSERT_EQ(host::mxGetNumberOfFields(list), 3);
        EXPECT_STREQ(host::mxGetFieldNameByNumber(list, 0), "size");
        EXPECT_STREQ(host::mxGetFieldNameByNumber(list, 1), "type");
        EXPECT_STREQ(host::mxGetFieldNameByNumber(list, 2), "complexity");
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const host::mxArray* size = host::mxGetField(list, k, "size");
          EXPECT_EQ(dimsOf(size), (std::vector<std::size_t>{1, 2}));
          // The size is stored as a row of two doubles, rows before columns.
          EXPECT_EQ(doublesOf(size), (std::vector<double>{rows[k], 1}));
          const host::mxArray* type = host::mxGetField(list, k, "type");
          ASSERT_EQ(host::mxGetNumberOfFields(type), 2);
          EXPECT_STREQ(host::mxGetFieldNameByNumber(type, 0), "base");
          EXPECT_STREQ(host::mxGetFieldNameByNumber(type, 1), "fixpt");
          EXPECT_EQ(host::mxGetScalar(host::mxGetField(type, 0, "base")), 10.0);
          const host::mxArray* fixpt = host::mxGetField(type, 0, "fixpt");
          EXPECT_EQ(host::mxGetClassID(fixpt), host::mxDOUBLE_CLASS);
          // The field has to be present and hold an empty double array; a null field would not do.
          EXPECT_EQ(dimsOf(fixpt), (std::vector<std::size_t>{0, 0}));
          const host::mxArray* complexity = host::mxGetField(list, k, "complexity");
          EXPECT_EQ(doublesOf(complexity), std::vector<double>{0});
        }
      };
      checkList("inputs", c.inputs);
      // Builds a list of ones, seven for chart 2 and eight for chart 3, as each parameter is
      // 1-by-1.
      checkList("parameters", std::vector<double>(c.parameters, 1));
      checkList("outputs", c.outputs);
      // Without locals the field is an empty double array and not an empty struct array, so
      // checkList, which insists on a struct, cannot be used for it.
      const host::mxArray* locals = host::mxGetField(info, 0, "locals");
      EXPECT_EQ(host::mxGetClassID(locals), host::mxDOUBLE_CLASS);
      EXPECT_EQ(dimsOf(locals), (std::vector<std::size_t>{0, 0}));
      host::mxDestroyArray(info);
    });
  }
}

// The resolved calls: rows in order with the listed names, the telling rows exactly, every
// other row of the stated forms.
TEST_F(BuildMetadataTest, ResolvedFunctionsInfoListsEveryCall) {
  // A call made by the chart's own code, checked field by field. The empty context and the
  // dominant type "double" are the same for each of these rows, so they are not stored here.
  struct Telling {
    std::string name, resolved;
    std::uint32_t fileTimeLo, mFileTimeLo;
    int c2Row, c3Row;  // 1-based; 0: none
  };
  const std::string root = kRoot;
  // "eye" is called by chart 3 only, hence its row 0 for chart 2. "mldivide" is the one entry that
  // resolves to a .p file, and the one with a second file time.
  const Telling telling[] = {
      {"eye", root + "elmat/eye.m", 1286818688u, 0, 0, 1},
      {"mtimes", root + "ops/mtimes.m", 1289519692u, 0, 3, 17},
      {"sign", root + "elfun/sign.m", 1286818750u, 0, 1, 26},
      {"cos", root + "elfun/cos.m", 1286818706u, 0, 4, 28},
      {"sin", root + "elfun/sin.m", 1286818750u, 0, 6, 30},
      {"mpower", root + "ops/mpower.m", 1286818842u, 0, 8, 32},
      {"mldivide", root + "ops/mldivide.p", 1342810944u, 1319729966u, 14, 38},
      {"abs", root + "elfun/abs.m", 1286818694u, 0, 118, 136},
  };
  const char* fields[] = {"context", "name", "dominantType", "resolved",
                          "fileTimeLo", "fileTimeHi", "mFileTimeLo", "mFileTimeHi"};
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    const auto& names = number == 2 ? kC2Names : kC3Names;
    inMexCall([&] {
      host::mxArray* info = number == 2 ? quarvelin::c2_Quarvelin_resolvedFunctionsInfo()
                                        : quarvelin::c3_Quarvelin_resolvedFunctionsInfo();
      ASSERT_TRUE(host::mxIsStruct(info));
      // A column, one row for each call, unlike the 1-by-n lists of the autoinheritance info.
      EXPECT_EQ(dimsOf(info), (std::vector<std::size_t>{names.size(), 1}));
      ASSERT_EQ(host::mxGetNumberOfFields(info), 8);
      for (int f = 0; f < 8; ++f) EXPECT_STREQ(host::mxGetFieldNameByNumber(info, f), fields[f]);

      // The three values that identify a call; a name may come back as long as its context or its
      // type differs.
      std::set<std::tuple<std::string, std::string, std::string>> calls;
      for (std::size_t row = 0; row < names.size(); ++row) {
        // Counts from 1, to match the row numbers in the table above.
        SCOPED_TRACE(row + 1);
        const std::string name = textRow(host::mxGetField(info, row, "name"));
        const std::string context = textRow(host::mxGetField(info, row, "context"));
        const std::string type = textRow(host::mxGetField(info, row, "dominantType"));
        const std::string resolved = textRow(host::mxGetField(info, row, "resolved"));
        const std::uint32_t timeLo = uint32Of(host::mxGetField(info, row, "fileTimeLo"));
        const std::uint32_t mTimeLo = uint32Of(host::mxGetField(info, row, "mFileTimeLo"));
        EXPECT_EQ(uint32Of(host::mxGetField(info, row, "fileTimeHi")), 0u);
        EXPECT_EQ(uint32Of(host::mxGetField(info, row, "mFileTimeHi")), 0u);
        EXPECT_EQ(name, names[row]);
        EXPECT_TRUE(type == "double" || type == "char" || type == "coder.internal.indexInt" ||
                    type.empty())
            << type;
        // The leading slash makes the comparison cover the whole file name: "/min.m" is not
        // matched by a path that ends in "realmin.m".
        const std::string file = "/" + name + (name == "mldivide" ? ".p" : ".m");
        EXPECT_EQ(resolved.rfind(root, 0), 0u) << resolved;
        // Without this the unsigned subtraction below would wrap around for a path shorter than
        // its file name.
        ASSERT_GE(resolved.size(), file.size());
        EXPECT_EQ(resolved.substr(resolved.size() - file.size()), file) << resolved;
        // What remains between the root and the file name. For kRoot followed by "elfun/sign.m",
        // removing the root and "/sign.m" leaves "elfun".
        const std::string folder =
            resolved.substr(root.size(), resolved.size() - file.size() - root.size());
        EXPECT_TRUE(kFolders.count(folder)) << resolved;
        // Only a lower bound for the rows in general; the telling rows are compared with exact
        // times further down.
        EXPECT_GT(timeLo, 1000000000u);
        EXPECT_EQ(mTimeLo, name == "mldivide" ? 1319729966u : 0u);
        // An empty context marks a call from the chart itself and has no path to check; such rows
        // are counted at the end.
        if (!context.empty()) {
          EXPECT_EQ(context.rfind(root, 0), 0u) << context;
          // The calling file is the part before '!'. If there is no '!', find returns npos and
          // substr takes the whole context. This `file` hides the outer one, which names the
          // called function's file.
          std::string file = context.substr(0, context.find('!'));
          // The length is tested first because size() - 2 would wrap around on a shorter text.
          EXPECT_TRUE(file.size() > 2 && (file.substr(file.size() - 2) == ".m" ||
                                          file.substr(file.size() - 2) == ".p"))
              << context;
        }
        // insert reports false in `second` when the same triple is already in the set.
        EXPECT_TRUE(calls.insert({context, name, type}).second) << "a call listed twice";
      }
      for (const Telling& t : telling) {
        int row = number == 2 ? t.c2Row : t.c3Row;
        if (row == 0) continue;
        SCOPED_TRACE(t.name);
        // The table counts rows from 1 and mxGetField from 0, so row 14 is read at index 13.
        std::size_t r = static_cast<std::size_t>(row - 1);
        EXPECT_EQ(textOf(host::mxGetField(info, r, "context")), "");
        EXPECT_EQ(textOf(host::mxGetField(info, r, "name")), t.name);
        EXPECT_EQ(textOf(host::mxGetField(info, r, "dominantType")), "double");
        EXPECT_EQ(textOf(host::mxGetField(info, r, "resolved")), t.resolved);
        EXPECT_EQ(uint32Of(host::mxGetField(info, r, "fileTimeLo")), t.fileTimeLo);
        EXPECT_EQ(uint32Of(host::mxGetField(info, r, "mFileTimeLo")), t.mFileTimeLo);
      }
      // only the telling rows come from the chart's own code
      int own = 0;
      for (std::size_t row = 0; row < names.size(); ++row)
        own += textOf(host::mxGetField(info, row, "context")).empty() ? 1 : 0;
      // The loop above found an empty context in each telling row, seven for chart 2 and eight for
      // chart 3. An equal total therefore means that no other row has one. A new call in a chart's
      // own code needs a telling row, a name in the list and a higher count here.
      EXPECT_EQ(own, number == 2 ? 7 : 8);
      host::mxDestroyArray(info);
    });
  }
}

}  // namespace
