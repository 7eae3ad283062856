// Parameter access and the debugger's call-backs: the index guard, the conversion to double,
// the view flag and the chart instance of a block.
#include <climits>
#include <string>

#include "charts/chart_ops.h"
#include "sfunction/sfunction.h"
#include "tests/support/module_test.h"

namespace {

using refhost::Block;
using refhost::test::inMexCall;

class ParameterAccessTest : public ModuleTest {};

// The class differs from double, so a test can see whether a conversion took place.
host::mxArray* int8Scalar(std::int8_t value) {
  host::mxArray* array = host::mxCreateNumericMatrix(1, 1, host::mxINT8_CLASS, host::mxREAL);
  *static_cast<std::int8_t*>(host::mxGetData(array)) = value;
  return array;
}

// An index at or past the count names both numbers; a negative one says it is below 0.
TEST_F(ParameterAccessTest, AnIndexOutsideTheDialogParametersRaisesWithBothNumbers) {
  Block block;
  block.setDialogParameters({host::mxCreateDoubleScalar(1), host::mxCreateDoubleScalar(2)});
  struct Case {
    int index;
    std::string message;
  };
  // Index 2 is the first one outside two parameters and pins the boundary. INT_MIN must be
  // reported as negative, not as a huge unsigned number.
  for (const Case& c : {Case{2, "Internal Error: paramsIndex = 2 >= paramsCount = 2\n"},
                        Case{5, "Internal Error: paramsIndex = 5 >= paramsCount = 2\n"},
                        // a negative index is told as what it is
                        Case{-1, "Internal Error: paramsIndex = -1 < 0\n"},
                        Case{INT_MIN, "Internal Error: paramsIndex = -2147483648 < 0\n"}}) {
    EXPECT_EQ(refhost::test::trappedMessage([&] {
                quarvelin::guardedDialogParameter(block.sim(), c.index, false);
              }),
              c.message)
        << c.index;
  }
}

TEST_F(ParameterAccessTest, AParameterComesBackAsDoubleUnlessAskedAsItIs) {
  Block block;
  block.setDialogParameters({int8Scalar(-7)});
  inMexCall([&] {
    host::mxArray* converted = quarvelin::guardedDialogParameter(block.sim(), 0, false);
    // An ASSERT inside the lambda leaves only the lambda, so the check after inMexCall still runs.
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(host::mxGetClassID(converted), host::mxDOUBLE_CLASS);
    EXPECT_EQ(host::mxGetScalar(converted), -7.0);
    // Converted or not, the returned array belongs to the caller. That is why the unconverted one
    // must be a copy too: destroying it would otherwise free the block's own parameter.
    host::mxDestroyArray(converted);
    host::mxArray* asIs = quarvelin::guardedDialogParameter(block.sim(), 0, true);
    ASSERT_NE(asIs, nullptr);
    EXPECT_EQ(host::mxGetClassID(asIs), host::mxINT8_CLASS);
    EXPECT_NE(asIs, host::dialogParameter(block.sim(), 0)) << "not a copy";
    host::mxDestroyArray(asIs);
  });
  // The block's parameter is still int8, so the conversion worked on a new array and not in place.
  EXPECT_EQ(host::mxGetClassID(host::dialogParameter(block.sim(), 0)), host::mxINT8_CLASS);
}

TEST_F(ParameterAccessTest, TheViewFlagIsKeptForTheDebuggerAndResetAtLoad) {
  // This is the value a load starts with, and the one the reload below must bring back.
  EXPECT_EQ(quarvelin::getDebuggerViewFlag(), 0);
  quarvelin::setDebuggerViewFlag(1);
  EXPECT_EQ(quarvelin::getDebuggerViewFlag(), 1);
  refhost::reloadModule();
  EXPECT_EQ(quarvelin::getDebuggerViewFlag(), 0);
}

TEST_F(ParameterAccessTest, TheChartInstanceOfABlockIsTheInstanceOfItsChartOps) {
  Block block;
  EXPECT_EQ(quarvelin::chartInstanceOfBlock(nullptr), nullptr);
  // A block without user data has no chart operations to read an instance from, so the answer is
  // null, as it is for a null block.
  EXPECT_EQ(quarvelin::chartInstanceOfBlock(block.sim()), nullptr);
  // Only the address matters; the instance is handed back as an opaque pointer.
  int instance = 0;
  quarvelin::ChartOps ops{};
  ops.instance = &instance;
  host::setUserData(block.sim(), &ops);
  EXPECT_EQ(quarvelin::chartInstanceOfBlock(block.sim()), &instance);
  host::setUserData(block.sim(), nullptr);
}

}  // namespace
