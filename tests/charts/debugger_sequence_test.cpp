// What one chart step tells the debugger: the exact sequence of its operations (a golden
// record per chart), and the body's symbol scope as the debugger sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/charts/chart_block.h"

namespace {

using charts_test::ChartBlock;
using charts_test::ChartTest;

// Pins what one chart step reports to the debugger. recordStep() runs a step at a fixed time under
// recording and turns the calls into text, and expectGolden() compares that text line by line with
// the chart's stored record, or rewrites the record on request. Numbers are printed with 17
// significant digits, enough to tell any two different finite doubles apart, so a change in the
// last bit shows. The last test looks inside a running step instead and compares the symbols in
// scope at one script line with a table.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One line per operation; the two index checks of one element access share a line.
std::string render(const std::vector<refhost::DebugCall>& calls) {
  std::ostringstream out;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const refhost::DebugCall& call = calls[k];
    // The two calls are merged only when the bounds check follows directly; an integer_check on
    // its own is printed like any other operation. The size test comes before the access to k + 1,
    // so the last call does not look past the end.
    if (call.op == "integer_check" && k + 1 < calls.size() &&
        calls[k + 1].op == "array_bounds_check") {
      const refhost::DebugCall& bounds = calls[k + 1];
      // Of the integer check only the fourth number reaches the record, so its other numbers and
      // its text can change without a difference here.
      out << "index " << number(call.numbers[3]) << " ->";
      for (double v : bounds.numbers) out << ' ' << number(v);
      out << " '" << bounds.text << "'\n";
      // Passes over the bounds check just printed; the loop's own increment passes over the
      // integer check.
      ++k;
      continue;
    }
    out << call.op;
    for (double v : call.numbers) out << ' ' << number(v);
    if (!call.text.empty()) out << " '" << call.text << "'";
    // Records only whether each callback is present, since its address can change from build to
    // build. A symbol that can be read but not written ends in "out -".
    if (call.op.rfind("symbol_add", 0) == 0)
      out << (call.marshalOut ? " out" : " -") << (call.marshalIn ? " in" : " -");
    out << '\n';
  }
  return out.str();
}

std::string goldenPath(const std::string& name) {
  return std::string(QUARVELIN_SOURCE_DIR) + "/tests/charts/golden/" + name;
}

// Compares with the golden record; QUARVELIN_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const std::string& name, const std::string& actual) {
  std::string path = goldenPath(name);
  // Only the first character is looked at. Nothing is compared in this mode, so a difference from
  // the old record cannot fail the test.
  if (const char* update = std::getenv("QUARVELIN_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path) << actual;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing golden record " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  std::istringstream want(expected.str()), got(actual);
  std::string a, b;
  for (int line = 1;; ++line) {
    bool moreWant = static_cast<bool>(std::getline(want, a));
    bool moreGot = static_cast<bool>(std::getline(got, b));
    if (!moreWant && !moreGot) break;
    ASSERT_EQ(moreWant, moreGot) << name << ": lengths differ at line " << line;
    ASSERT_EQ(a, b) << name << ": line " << line;
  }
}

std::string recordStep(ChartBlock& chart) {
  chart.block().setTime(0.25, 0.25, true);
  refhost::startDebugRecording();
  EXPECT_EQ(chart.step(), "");
  refhost::stopDebugRecording();
  // A recording that overflowed would not hold the whole step, and its text would be compared or
  // stored as if it did.
  EXPECT_EQ(refhost::debugRecordingOverflow(), 0u);
  return render(refhost::debugRecording());
}

class DebuggerSequenceTest : public ChartTest {};

TEST_F(DebuggerSequenceTest, OneC2StepIsPinned) {
  ChartBlock chart(2);
  chart.start();
  chart.block().input(0) = {0.1, 0.2, 0.3, 0.4};
  chart.block().input(1) = {1.5};
  chart.block().input(2) = {-0.25};
  chart.block().output(1) = {1, 2, 3, 4};  // observed as they stand before the body runs
  expectGolden("c2_step.txt", recordStep(chart));
}

TEST_F(DebuggerSequenceTest, OneC3StepIsPinned) {
  ChartBlock chart(3);
  chart.start();
  chart.block().input(0) = {0.1, 0.2, 0.3, 0.4};
  chart.block().input(1) = {0.5, -0.5};
  chart.block().input(2) = {0.25, 0.125};
  chart.block().input(3) = {1, -2};
  chart.block().input(4) = {0.01, 0.03};
  chart.block().output(1) = {5};
  chart.block().output(2) = {6};
  chart.block().output(3) = {7, 8};
  expectGolden("c3_step.txt", recordStep(chart));
}

// The body's scope: every local under its name, with its shape, read only where it is an
// input copy or a constant gain, in index order.
TEST_F(DebuggerSequenceTest, SymbolScopesNameAndShapeEveryLocal) {
  struct Symbol {
    std::string name;
    std::vector<std::size_t> dims;
    // True when the symbol has a marshal-in callback.
    bool writable;
  };
  const std::vector<std::size_t> s{1, 1}, v2{2, 1}, v4{4, 1}, v5{5, 1}, m5{5, 5}, m2{2, 2};
  const std::vector<Symbol> c2 = {
      {"x12", s, true},     {"fi23", s, true},   {"x12t", s, true},   {"fi23t", s, true},
      {"A_Npos", m5, true}, {"A_Nneg", m5, true}, {"B", v5, true},    {"Xpos", v5, true},
      {"Xneg", v5, true},   {"Npos", s, true},   {"nargin", s, true}, {"nargout", s, true},
      {"x", v4, false},     {"F12", s, false},   {"M23", s, false},   {"g", s, true},
      {"lS", s, true},      {"m2", s, true},     {"m3", s, true},     {"I3S3", s, true},
      {"mii", s, true},     {"b", s, true},      {"xt", v4, true},
  };
  const std::vector<Symbol> c3 = {
      {"Kv", m2, false},    {"Kp", m2, false},    {"Ki", m2, false},    {"q", v2, true},
      {"qt", v2, true},     {"e", v2, true},      {"et", v2, true},     {"qtt", v2, true},
      {"x12", s, true},     {"x12t", s, true},    {"x12tt", s, true},   {"fi23", s, true},
      {"fi23t", s, true},   {"fi23tt", s, true},  {"A_Npos", m5, true}, {"A_Nneg", m5, true},
      {"B", v5, true},      {"Xpos", v5, true},   {"Xneg", v5, true},   {"Npos", s, true},
      {"nargin", s, true},  {"nargout", s, true}, {"x", v4, false},     {"qd", v2, false},
      {"qdt", v2, false},   {"qdtt", v2, false},  {"epsil", v2, false}, {"g", s, true},
      {"l3", s, true},      {"lS", s, true},      {"m2", s, true},      {"m3", s, true},
      {"I3S3", s, true},    {"mii", s, true},     {"b", s, true},       {"F12", s, true},
      {"M23", s, true},     {"epsilt", v2, true},
  };
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    const auto& expected = number == 2 ? c2 : c3;
    ChartBlock chart(number);
    chart.start();
    std::vector<Symbol> seen;
    std::vector<double> nargs;
    charts_test::watchStep(chart, {}, [&](int line) {
      if (line != 4) return;
      for (const refhost::DebugSymbol& symbol : refhost::currentDebugSymbols()) {
        host::mxArray* value =
            symbol.marshalOut(refhost::currentDebugChartInstance(), symbol.address);
        seen.push_back({symbol.name, refhost::test::dimsOf(value), symbol.marshalIn != nullptr});
        if (std::string(symbol.name).rfind("narg", 0) == 0) nargs.push_back(host::mxGetScalar(value));
        host::mxDestroyArray(value);
      }
    });
    // Stops the test on a mismatch, because the loop indexes both lists with the same k.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].name, expected[k].name) << k;
      EXPECT_EQ(seen[k].dims, expected[k].dims) << expected[k].name;
      EXPECT_EQ(seen[k].writable, expected[k].writable) << expected[k].name;
    }
    // nargin counts inputs and parameters together: 3 + 7 for c2, 5 + 8 for c3. nargout counts the
    // outputs, 1 and 3.
    EXPECT_EQ(nargs, number == 2 ? (std::vector<double>{10, 1}) : (std::vector<double>{13, 3}));
    EXPECT_TRUE(refhost::currentDebugSymbols().empty());  // popped after the step
  }
}

}  // namespace
