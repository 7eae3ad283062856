// A run's options read from a JSON object (a study's base run, the server's request body): the
// settings they stand for.
#include <gtest/gtest.h>

#include "simulator/json.h"
#include "simulator/simulate_settings.h"

namespace {

TEST(RunOptions, AnObjectOfOptionsIsReadAsTheCommandLine) {
  simulator::SimulateSettings settings;
  simulator::readRunOptions(*simulator::json::parse(R"({"t-end": 2, "step": 0.002, "solver": "heun",
      "trajectory": {"csv": "t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0.1,0,0,0,0,0\n"},
      "x0": [0.1, 0, 0, 0], "params": {"plant": {"m3": 2}}, "f12-limit": 30, "m23-limit": 3,
      "noise": [0.001, 0, 0, 0], "noise-period": 0.02, "seed": 9})"), settings);
  EXPECT_EQ(settings.endTime, 2);
  EXPECT_EQ(settings.step, 0.002);
  EXPECT_STREQ(settings.solver->name, "heun");
  EXPECT_EQ(settings.trajectory->at(5).qd[0], 0.1);
  EXPECT_EQ((*settings.x0)[0], 0.1);
  EXPECT_EQ(settings.parameters.plant["m3"], 2);
  EXPECT_EQ(settings.parameters.controller["m3"], 0.5);
  EXPECT_EQ(*settings.between.f12Limit, 30);
  EXPECT_EQ(*settings.between.m23Limit, 3);
  EXPECT_EQ((*settings.between.noise)[0], 0.001);
  EXPECT_EQ(settings.between.noisePeriod, 0.02);
  EXPECT_EQ(settings.between.seed, 9u);
}

}  // namespace
