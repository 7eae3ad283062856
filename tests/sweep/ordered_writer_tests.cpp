// The ordered writer: rows arriving in any order leave in run order, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sweep/ordered_writer.h"

namespace {

TEST(OrderedWriter, RowsInAnyOrderAreWrittenInRunOrderAsSoonAsTheirTurnComes) {
  // Runs 10 to 49: the writer's range is half-open, so its end, 50, is the first run it does not
  // take.
  std::vector<long long> order(40);
  for (long long k = 0; k < 40; ++k) order[k] = 10 + k;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<long long> written;
  std::string text;
  sweep::OrderedWriter writer(10, 50, [&](long long run, const std::string& row) {
    written.push_back(run);
    text += row;
    return true;
  });
  std::set<long long> given;
  for (long long run : order) {
    ASSERT_TRUE(writer.accept(run, std::to_string(run) + "\n"));
    given.insert(run);
    // everything up to the first missing run is out, nothing after it
    long long expectedNext = 10;
    while (given.count(expectedNext)) ++expectedNext;
    // If 12 and then 10 have been given, the next run is 11 and one row is written; when 11 comes,
    // 11 and 12 both leave and the next run is 13.
    EXPECT_EQ(writer.nextRun(), expectedNext);
    EXPECT_EQ(written.size(), static_cast<std::size_t>(expectedNext - 10));
  }
  EXPECT_TRUE(writer.complete());
  EXPECT_EQ(writer.waiting(), 0u);
  std::string expected;
  for (long long k = 10; k < 50; ++k) expected += std::to_string(k) + "\n";
  EXPECT_EQ(text, expected);
}

TEST(OrderedWriter, ARunTwiceOrOutsideTheRangeOrAFailedSinkStopsIt) {
  int calls = 0;
  // This sink takes its first row and would fail from the second call on.
  sweep::OrderedWriter writer(0, 3, [&](long long, const std::string&) { return ++calls < 2; });
  EXPECT_TRUE(writer.accept(0, "a\n"));
  EXPECT_FALSE(writer.accept(0, "a\n"));
  sweep::OrderedWriter range(0, 3, [](long long, const std::string&) { return true; });
  EXPECT_FALSE(range.accept(3, "x\n"));
  EXPECT_NE(range.error().find("run 3"), std::string::npos);
  EXPECT_FALSE(range.accept(0, "x\n"));  // stopped for good
  sweep::OrderedWriter waiting(0, 3, [](long long, const std::string&) { return true; });
  // Run 2 has to wait here, since 0 and 1 have not come. Its repeat is refused while the first is
  // still held, whereas the repeat of run 0 above came after that row was written.
  EXPECT_TRUE(waiting.accept(2, "x\n"));
  EXPECT_FALSE(waiting.accept(2, "x\n"));
  sweep::OrderedWriter failing(0, 3, [&](long long run, const std::string&) { return run == 0; });
  EXPECT_TRUE(failing.accept(0, "a\n"));
  EXPECT_FALSE(failing.accept(1, "b\n"));
  // A row that the sink fails on does not count as written, so the next run stays at 1.
  EXPECT_EQ(failing.nextRun(), 1);
  EXPECT_FALSE(failing.accept(2, "c\n"));
}

}  // namespace
