// The worker pool's pipe protocol with stand-in workers (shell loops), and a worker's loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "sweep/local_workers.h"

namespace {

// Wraps a script as a worker command: the script reads run numbers line by line and answers each
// with the number, the wall seconds and the row, separated by spaces. The first two tests drive
// runOnWorkers with such scripts, and the last calls serveRuns over plain pipes, so both ends of
// the line format are checked.
sweep::WorkerCommand shellWorker(const std::string& script, int jobs) {
  return {"/bin/sh", {"-c", script}, jobs};
}

TEST(LocalWorkers, EveryRunComesBackOnceFromWhicheverWorkerRanIt) {
  std::set<long long> seen;
  std::set<int> workers;
  std::string failure = sweep::runOnWorkers(
      shellWorker("while read k; do echo \"$k 0.5 row $k,$$\"; done", 4), 5, 205,
      [&](const sweep::RunResult& r) {
        EXPECT_TRUE(seen.insert(r.run).second) << "run " << r.run << " twice";
        // The comma ends the number, so run 5 cannot pass with the row of run 50.
        EXPECT_EQ(r.row.rfind("row " + std::to_string(r.run) + ",", 0), 0u) << r.row;
        EXPECT_EQ(r.row.back(), '\n');
        EXPECT_EQ(r.wallSeconds, 0.5);
        workers.insert(r.worker);
        return true;
      });
  EXPECT_EQ(failure, "");
  // The range is half-open: 200 distinct runs with least 5 and greatest 204 leave no gap.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(*seen.begin(), 5);
  EXPECT_EQ(*seen.rbegin(), 204);
  EXPECT_EQ(workers.size(), 4u);
}

TEST(LocalWorkers, AWorkerThatDiesIsAnErrorNamingItsSignalAndRun) {
  // The callback's answer stays true, so the sweep ends through the worker's death and not because
  // the callback stopped it.
  long long received = 0;
  // the worker with the third run kills itself instead of answering
  std::string failure = sweep::runOnWorkers(
      shellWorker("while read k; do if [ \"$k\" = 2 ]; then kill -9 $$; fi; echo \"$k 0 r\"; done", 2),
      0, 40, [&](const sweep::RunResult&) { return ++received > 0; });
  EXPECT_NE(failure.find("died of signal 9"), std::string::npos) << failure;
  EXPECT_NE(failure.find("while it had run 2"), std::string::npos) << failure;
  EXPECT_LT(received, 40);
  // a worker that answers nonsense is refused too
  failure = sweep::runOnWorkers(shellWorker("while read k; do echo nonsense; done", 1), 0, 3,
                                [](const sweep::RunResult&) { return true; });
  EXPECT_NE(failure.find("answered something other than its next run's row"), std::string::npos) << failure;
  failure = sweep::runOnWorkers({"/nonexistent/quarvelin", {}, 2}, 0, 3,
                                [](const sweep::RunResult&) { return true; });
  // refused by the spawn, or (where the spawn cannot tell, as under valgrind) ended at once
  EXPECT_TRUE(failure.find("cannot start worker 0") != std::string::npos ||
              (failure.find("worker 0 (pid ") != std::string::npos &&
               failure.find("ended with exit status 127") != std::string::npos))
      << failure;
}

TEST(LocalWorkers, AWorkersLoopAnswersEachRunNumberWithItsRowLine) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string numbers = "3\n7\n";
  // Both numbers fit in the pipe's buffer, so this write does not wait for a reader; closing the
  // write end then gives the loop its end of input.
  ASSERT_EQ(::write(in[1], numbers.data(), numbers.size()), static_cast<ssize_t>(numbers.size()));
  ::close(in[1]);
  std::vector<long long> ran;
  int status = sweep::serveRuns(in[0], out[1], [&](long long run, double& wall) {
    ran.push_back(run);
    wall = 0.25;
    return "row" + std::to_string(run) + "\n";
  });
  ::close(out[1]);
  char buffer[256];
  // One read is enough, as both answers are already in the pipe; with the write end closed, an
  // empty pipe gives 0 instead of blocking.
  ssize_t n = ::read(out[0], buffer, sizeof buffer);
  ::close(in[0]);
  ::close(out[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ran, (std::vector<long long>{3, 7}));
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "3 0.25 row3\n7 0.25 row7\n");

  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::write(in[1], "x1\n", 3), 3);
  ::close(in[1]);
  // A line that is not a number ends the loop with status 2, unlike the 0 at end of input.
  EXPECT_EQ(sweep::serveRuns(in[0], 1, [](long long, double&) { return std::string("\n"); }), 2);
  ::close(in[0]);
}

}  // namespace
