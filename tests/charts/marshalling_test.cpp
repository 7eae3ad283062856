// The charts' marshalling callbacks: every shape out and back in, and a value of the wrong
// shape leaving the destination as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/error_trap.h"
#include "charts/chart_framework.h"
#include "charts/chart_instances.h"
#include "tests/charts/chart_block.h"

namespace {

using quarvelin::Shape;
using refhost::test::dimsOf;
using refhost::test::doublesOf;

// Calls the charts' marshalling callbacks directly, without a block. The first test sends known
// values out through each shape's callback and, where the chart has one, back in through its
// partner; the second feeds c3's import callbacks values of the wrong size or class under error
// protection. Both run inside a simulated mex call, so that an array left undestroyed would show
// at its end.
class MarshallingTest : public HostTest {};

struct ShapeCase {
  Shape shape;
  std::vector<std::size_t> dims;
  // Whether each chart has the callback in that direction; false means a null pointer is expected.
  // c3, for instance, sends a 2x2 matrix out but cannot take one in.
  bool c2Out, c2In, c3Out, c3In;
};
const ShapeCase kShapes[] = {
    {Shape::kScalar, {1, 1}, true, true, true, true},
    {Shape::kVector2, {2, 1}, false, false, true, true},
    {Shape::kVector4, {4, 1}, true, true, true, false},
    {Shape::kVector5, {5, 1}, true, true, true, true},
    {Shape::kMatrix5x5, {5, 5}, true, true, true, true},
    {Shape::kMatrix2x2, {2, 2}, false, false, true, false},
};

// Each chart has the callbacks its table lists; out gives a real double array of the shape in
// column-major order, in gives the same values back.
TEST_F(MarshallingTest, EveryShapeRoundTrips) {
  for (int number : {2, 3}) {
    const auto& set = *(number == 2 ? quarvelin::c2_Quarvelin_descriptor : quarvelin::c3_Quarvelin_descriptor).marshal;
    for (const ShapeCase& c : kShapes) {
      SCOPED_TRACE(std::to_string(number) + " shape " + std::to_string(static_cast<int>(c.shape)));
      EXPECT_EQ(set.outOf(c.shape) != nullptr, number == 2 ? c.c2Out : c.c3Out);
      EXPECT_EQ(set.inOf(c.shape) != nullptr, number == 2 ? c.c2In : c.c3In);
      if (set.outOf(c.shape) == nullptr) continue;
      const std::size_t count = c.dims[0] * c.dims[1];
      std::vector<double> source(count), destination(count, -1.0);
      // Every element gets a different value, 0.5 to 30.5 for 25 elements, so a transposed matrix
      // would be noticed. The values are exact in binary, so they can be compared for equality.
      for (std::size_t k = 0; k < count; ++k) source[k] = 0.5 + static_cast<double>(k) * 1.25;
      auto outcome = refhost::runMexCall([&] {
        host::mxArray* value = set.outOf(c.shape)(nullptr, source.data());
        EXPECT_EQ(host::mxGetClassID(value), host::mxDOUBLE_CLASS);
        EXPECT_FALSE(host::mxIsComplex(value));
        EXPECT_EQ(dimsOf(value), c.dims);
        EXPECT_EQ(doublesOf(value), source);
        if (set.inOf(c.shape) != nullptr) {
          set.inOf(c.shape)(nullptr, value, "datum", destination.data());
          EXPECT_EQ(destination, source);
        } else {
          // The import consumes the array; where there is none, the test has to destroy it.
          host::mxDestroyArray(value);
        }
      });
      EXPECT_FALSE(outcome.failed) << outcome.error;
      refhost::test::expectNothingReclaimed(outcome);
    }
  }
  // the two charts' callbacks are their own
  EXPECT_NE(quarvelin::c2_Quarvelin_descriptor.marshal->outOf(Shape::kScalar),
            quarvelin::c3_Quarvelin_descriptor.marshal->outOf(Shape::kScalar));
}

// A value of another shape or class: the import's message naming the datum, the destination
// unchanged, the value consumed.
TEST_F(MarshallingTest, WrongValueLeavesTheDestinationUnchanged) {
  const auto& set = *quarvelin::c3_Quarvelin_descriptor.marshal;
  struct Case {
    Shape shape;
    // A function rather than a ready array, because the array has to be created inside the mex
    // call, after this table is built.
    std::function<host::mxArray*()> make;
    std::string message;
  };
  // A vector goes out as a column but the messages name a row: kVector2 is 2x1 in the first test
  // and 1x2 here.
  const Case cases[] = {
      {Shape::kVector2, [] { return refhost::test::doubleRow({1, 2, 3}); },
       "Size mismatch for MATLAB expression 'epsilt'. Expected = 1x2 Actual = 1x3"},
      {Shape::kScalar, [] { return refhost::test::doubleRow({1, 2}); },
       "Size mismatch for MATLAB expression 'epsilt'. Expected = 1x1 Actual = 1x2"},
      {Shape::kMatrix5x5, [] { return host::mxCreateDoubleMatrix(5, 4, host::mxREAL); },
       "Size mismatch for MATLAB expression 'epsilt'. Expected = 5x5 Actual = 5x4"},
      {Shape::kVector5,
       [] { return host::mxCreateNumericMatrix(5, 1, host::mxSINGLE_CLASS, host::mxREAL); },
       "Class mismatch for variable 'epsilt'. Expected 'double', Actual 'single'."},
      {Shape::kScalar, [] { return host::mxCreateString("a"); },
       "Class mismatch for variable 'epsilt'. Expected 'double', Actual 'char'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Sized for the largest shape, 5x5, so the final comparison also covers the elements past a
    // smaller one.
    std::vector<double> destination(25, 3.5);
    std::string message;
    auto outcome = refhost::runMexCall([&] {
      host::mxArray* value = c.make();
      // The import's error ends in runProtected, which returns 1, so the mex call goes on to read
      // the message and does not itself fail.
      int status = quarvelin::runProtected(
          [&] { set.inOf(c.shape)(nullptr, value, "epsilt", destination.data()); });
      EXPECT_EQ(status, 1);
      message = quarvelin::messageText();
    });
    EXPECT_FALSE(outcome.failed);
    refhost::test::expectNothingReclaimed(outcome);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(destination, std::vector<double>(25, 3.5));
  }
}

}  // namespace
