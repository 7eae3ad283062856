// The answer built from a worker's output: CSV columns as JSON, the command line's message of
// bad input, and the status of a failed run.
#include <gtest/gtest.h>

#include <string>

#include "server/run_answer.h"

namespace {

TEST(RunAnswer, TrajectoryColumnsKeepTheCsvsOrderAndDoubles) {
  std::string out;
  ASSERT_TRUE(server::appendTrajectoryColumns(
      out, "t,x12,plant_branch\r\n0,0.10079584296722088,pos\n0.001,-0,neg\n2e-3,NaN,pos\n"));
  EXPECT_EQ(out,
            R"({"t":[0,0.001,0.002],"x12":[0.10079584296722088,-0.0,"NaN"],)"
            R"("plant_branch":["pos","neg","pos"]})");
}

TEST(RunAnswer, RefusesATableThatIsNotOne) {
  // the last two: names that a JSON reader sees as one (bytes that are not UTF-8 read as U+FFFD)
  for (const char* csv : {"", "\n\n", "t,x\n1\n", "t,x\n1,2,3\n", "t,t\n1,2\n", "a\xca,a\xce\n1,2\n",
                          "a\xef\xbf\xbd,a\xaf\n1,2\n"}) {
    std::string out;
    EXPECT_FALSE(server::appendTrajectoryColumns(out, csv)) << csv;
  }
  EXPECT_EQ(server::runAnswer(0, R"({"status":"completed"})", "t,t\n1,2\n").status, 500);
  EXPECT_EQ(server::runAnswer(0, "quarvelin simulate: a person's summary", "t\n1\n").status, 500);
  // a worker that ends without a summary is answered with its exit status and its last words
  auto silent = server::runAnswer(1, "", "", "Note: x\nquarvelin simulate: --out: 'run' is in use\n");
  EXPECT_EQ(silent.status, 500);
  EXPECT_EQ(silent.body, "{\"error\":\"the run's worker ended with exit status 1 and did not answer a "
                         "summary: quarvelin simulate: --out: 'run' is in use\"}\n");
}

TEST(RunAnswer, AFailedRunIs422WithItsReason) {
  auto blockError = server::runAnswer(1, R"({"status":"block_error","block_error":"Quarvelin/Controller: X"})",
                                      "t\n0\n");
  EXPECT_EQ(blockError.status, 422);
  EXPECT_EQ(blockError.body,
            R"({"error":"Quarvelin/Controller: X","summary":{"status":"block_error",)"
            R"("block_error":"Quarvelin/Controller: X"},"trajectory":{"t":[0]}})"
            "\n");
  auto stopped = server::runAnswer(1, R"({"status":"not_finite","block_error":null})", "t\n0\n");
  EXPECT_EQ(stopped.status, 422);
  EXPECT_NE(stopped.body.find(R"("error":"the run stopped: not_finite")"), std::string::npos);
  // a run stopped at a bound says which, in the summary's own words
  auto limited = server::runAnswer(
      1, R"({"status":"step_limit","block_error":null,"stop_reason":"the run took 5 steps"})",
      "t\n0\n");
  EXPECT_EQ(limited.status, 422);
  EXPECT_NE(limited.body.find(R"x("error":"the run stopped: step_limit (the run took 5 steps)")x"),
            std::string::npos)
      << limited.body;
  EXPECT_EQ(server::runAnswer(0, R"({"status":"completed"})", "t\n0\n").status, 200);
}

TEST(RunAnswer, BadInputCarriesTheCommandLinesMessage) {
  // from the JSON error object, else from the usage line, else a plain reason
  EXPECT_EQ(server::badInputAnswer("{\"error\":\"unknown solver 'x' (rk4, heun or euler)\"}\n", "").body,
            "{\"error\":\"unknown solver 'x' (rk4, heun or euler)\"}\n");
  EXPECT_EQ(server::badInputAnswer("", "Warning: w\nquarvelin simulate: --step must be a positive "
                                       "number of seconds (see 'quarvelin simulate --help')\n")
                .body,
            "{\"error\":\"--step must be a positive number of seconds\"}\n");
  auto empty = server::badInputAnswer("", "");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "{\"error\":\"bad input\"}\n");
}

}  // namespace
