// The readers of a simulation's input files under tampering: operating points, parameter files
// and trajectory CSVs each end in an input error naming what is wrong, never in anything else;
// the step limit of a run from an operating point.
#include "simulator/simulate_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simulator/closed_loop.h"
#include "simulator/input_error.h"
#include "simulator/measurement_noise.h"

namespace {

namespace fs = std::filesystem;

using simulator::InputError;

// What reading the operating point `path` answers: "" when it is accepted, else the error.
std::string loadError(const std::string& path) {
  try {
    simulator::readOperatingPoint("--load-state", path);
  } catch (const InputError& e) {
    return e.reason;
  }
  return "";
}

std::string parameterError(const std::string& path) {
  simulator::SimulateSettings settings;
  try {
    simulator::readParameterFile("--params", path, settings);
  } catch (const InputError& e) {
    return e.reason;
  }
  return "";
}

std::string trajectoryError(const std::string& path) {
  try {
    simulator::makeTrajectory(path);
  } catch (const InputError& e) {
    return e.reason;
  }
  return "";
}

// The step-limit error of a run to `endTime` from the operating point `path` ("" for none).
std::string stepLimitError(const std::string& path, double endTime) {
  simulator::SimulateSettings settings;
  settings.endTime = endTime;
  if (!path.empty()) settings.loaded = simulator::readOperatingPoint("--load-state", path);
  std::string error;
  simulator::planSteps(settings, error);
  return error;
}

class SimulateSettingsReading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("quarvelin_settings_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::create_directories(dir_);
    arrays_ = refhost::liveArrays();
  }
  void TearDown() override {
    EXPECT_EQ(refhost::liveArrays(), arrays_);
    fs::remove_all(dir_);
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The text of a real operating point of `version` (2: with the run it belongs to, here with
  // measurement noise and its generator; 1: the states only): both blocks set up, started and
  // saved at t = 0.05.
  static std::string savedPoint(int version = 2) {
    static const std::string text = [] {
      std::string controller, plant;
      {
        simulator::ClosedLoop loop(simulator::BlockParameters{});
        EXPECT_EQ(loop.start(), "");
        EXPECT_EQ(loop.enable(), "");
        EXPECT_EQ(loop.saveStates(controller, plant), "");
        EXPECT_EQ(loop.terminate(), "");
      }
      refhost::resetDebugger();
      refhost::reloadModule();
      simulator::OperatingPoint point;
      point.step = 0.001;
      point.stepIndex = 50;
      point.time = 0 + 50.0 * 0.001;
      simulator::SimulateSettings settings;
      settings.between.noise = std::array<double, 4>{0.001, 0, 0, 0};
      simulator::MeasurementNoise noise(*settings.between.noise, settings.between.noisePeriod,
                                        settings.between.seed, 0);
      noise.advanceTo(point.time);
      point.noise = noise;
      std::string run =
          simulator::runOptionsText(settings, simulator::BlockParameters{}, point.time, "");
      return simulator::operatingPointText(point, run, controller, plant);
    }();
    if (version == 2) return text;
    // the first version: the same states without the run and the generator
    std::string first = text;
    std::size_t run = first.find(",\n\"run\":"), blocks = first.find(",\n\"controller\":");
    first.erase(run, blocks - run);
    first.replace(first.find(":2,"), 3, ":1,");
    return first;
  }
  // The saved point of `version` with `from` replaced by `to` (which must be there).
  static std::string tampered(const std::string& from, const std::string& to, int version = 2) {
    std::string text = savedPoint(version);
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  std::string dir_;
  int arrays_ = 0;
};

TEST_F(SimulateSettingsReading, ASavedOperatingPointOfEitherVersionIsAccepted) {
  EXPECT_EQ(loadError(file("p.json", savedPoint(2))), "");
  EXPECT_EQ(loadError(file("p.json", savedPoint(1))), "");
  EXPECT_EQ(savedPoint(1).find("\"run\""), std::string::npos);
}

TEST_F(SimulateSettingsReading, TamperedOperatingPointsAreRefusedNamingWhatIsWrong) {
  struct Case {
    std::string from, to;
    std::string error;  // after "--load-state FILE: "
  };
  const std::vector<Case> cases = {
      // field names the host would refuse, checked before any array is made
      {"\"fields\":[\"F12\"", "\"fields\":[\"1bad\"",
       "the controller's SimState cannot be rebuilt: \"1bad\" is not a field name"},
      {"\"fields\":[\"F12\",\"M23\"", "\"fields\":[\"F12\",\"F12\"",
       "the controller's SimState cannot be rebuilt: the struct field \"F12\" is named twice"},
      // an element count that would wrap around to zero
      {"\"size\":[2,1]", "\"size\":[536870912,536870912,64]",
       "the controller's SimState cannot be rebuilt: \"size\" is too large"},
      // the chart's activity is a flag
      {"\"is_active_c2_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[0]",
       "\"is_active_c2_Quarvelin\":{\"class\":\"uint8\",\"size\":[1,1],\"data\":[5]",
       "the plant's SimState field \"is_active_c2_Quarvelin\" must be 0 or 1"},
      // the time, its base, the step count and the step belong together
      {"\"time_base\":0", "\"time_base\":-1000000", "\"time_base\" must not be negative"},
      {"\"step_index\":50", "\"step_index\":9000000000000000",
       "\"time\" 0.05 is not \"time_base\" + \"step_index\" * \"step\" (9e+12)"},
      {"\"step_index\":50", "\"step_index\":9007199254740993",
       "\"step_index\" must be a whole number of steps from 0 to 9007199254740992"},
      {"\"time\":0.05", "\"time\":0.5", "\"time\" 0.5 is not \"time_base\""},
      {"\"step\":0.001", "\"step\":0.002", "\"time\" 0.05 is not \"time_base\""},
      {"\"step\":0.001", "\"step\":0", "\"step\" must be positive"},
      // states that no run that saved them had
      {"\"epsil\":[0,0]", "\"epsil\":[0,\"Inf\"]", "\"epsil\" must hold finite numbers"},
  };
  for (int version : {1, 2}) {
    for (const Case& c : cases) {
      std::string path = file("p.json", tampered(c.from, c.to, version));
      std::string error = loadError(path);
      EXPECT_EQ(error.rfind("--load-state " + path + ": " + c.error, 0), 0u)
          << "version " << version << ": " << c.to << "\n" << error;
    }
  }
}

TEST_F(SimulateSettingsReading, TamperedRunsOfSecondVersionPointsAreRefusedNamingWhatIsWrong) {
  // the state words of the saved generator, to be replaced by zeros
  const std::string text = savedPoint(2);
  std::size_t words = text.find("\"state\":[") + 9;
  const std::string state = text.substr(words, text.find(']', words) - words);
  const std::string zeros = "\"0000000000000000\",\"0000000000000000\",\"0000000000000000\","
                            "\"0000000000000000\"";
  struct Case {
    std::string from, to;
    std::string error;  // after "--load-state FILE: "
  };
  const std::vector<Case> cases = {
      {"\"run\":{", "\"run\":5,\"unused\":{", "\"run\" must be an object of options"},
      {"\"seed\":0}", "\"sead\":0}", "\"run\" has no \"seed\""},
      {"\"run\":{", "\"run\":{\"x0\":[0,0,0,0],",
       "\"run\" holds \"x0\", which an operating point does not keep"},
      {"\"run\":{", "\"run\":{\"out\":1,", "run option 'out' is not an option of a run"},
      {"\"solver\":\"rk4\"", "\"solver\":\"rk5\"", "run option solver: unknown solver 'rk5'"},
      {"\"run\":{\"step\":0.001", "\"run\":{\"step\":0.002",
       "run option step 0.002 is not the point's \"step\" 0.001"},
      {"\"run\":{\"step\":0.001", "\"run\":{\"step\":-1",
       "run option step must be a positive number of seconds"},
      // the table by its reference: its form is checked, the file is read when the run goes on
      {"\"trajectory\":\"sine\"", "\"trajectory\":{\"file\":\"t.csv\",\"fnv1a64\":\"12\"}",
       "run option trajectory: \"fnv1a64\" must be 16 hexadecimal digits"},
      {"\"trajectory\":\"sine\"",
       "\"trajectory\":{\"file\":\"\",\"fnv1a64\":\"0123456789abcdef\"}",
       "run option trajectory: a saved table is {\"file\": PATH, \"fnv1a64\": HASH}"},
      {"\"trajectory\":\"sine\"", "\"trajectory\":\"zigzag\"",
       "run option trajectory: unknown trajectory 'zigzag'"},
      // the parameters of both blocks and the changes still to come
      {"\"m2\":2", "\"m2\":0", "run option params: the controller's m2 = 0"},
      {"\"b\":0.5},\n", "\"b\":\"NaN\"},\n", "run option params: the plant's b"},
      {"\"changes\":[]", "\"changes\":[{\"t\":0.01,\"m3\":1}]",
       "run option params: the change at t = 0.01 s is not after \"time\" 0.05 s"},
      {"\"changes\":[]", "\"changes\":[{\"t\":1,\"m3\":-1}]",
       "run option params, \"changes\" from t = 1 s:"},
      // what lies between the blocks and the generator's state
      {"\"noise-period\":0.01", "\"noise-period\":0",
       "run option noise-period must be a positive number of seconds"},
      {"\"seed\":0}", "\"seed\":0.5}", "run option seed needs a whole number"},
      {"\"noise\":[0.001,0,0,0],\n ", "", "\"generator\" is given, but the run has no noise"},
      {"\"generator\":{", "\"generator\":null,\"unused\":{",
       "\"generator\" is null, but the run has noise"},
      {"\"name\":\"xoshiro256** + Marsaglia polar\"", "\"name\":\"mt19937\"",
       "\"generator\" must name the generator xoshiro256** + Marsaglia polar"},
      {state, zeros, "\"generator\": \"state\" must not be all zero"},
      {"\"spare\":null", "\"spare\":\"Inf\"", "\"generator\": \"spare\" must be a finite number"},
      {"\"held\":[", "\"held\":[\"NaN\",", "\"generator\": \"held\" must be a list of 4"},
      {"\"next_sample\":6", "\"next_sample\":0",
       "\"generator\": \"next_sample\" 0 is not the sample due at \"time\" 0.05 s"},
      {"\"noise-period\":0.01", "\"noise-period\":1e-12",
       "\"generator\": \"next_sample\" 6 is not the sample due at \"time\" 0.05 s"},
  };
  for (const Case& c : cases) {
    std::string path = file("p.json", tampered(c.from, c.to, 2));
    std::string error = loadError(path);
    EXPECT_EQ(error.rfind("--load-state " + path + ": " + c.error, 0), 0u) << c.to << "\n" << error;
  }
}

TEST_F(SimulateSettingsReading, TheStepLimitIsThatOfTheStepsTheRunWouldTake) {
  // a consistent point far along: the steps from its index to the end are what count
  std::string far = tampered("\"time\":0.05", "\"time\":1000000.05", 1);
  std::size_t at = far.find("\"time_base\":0");
  far.replace(at, 13, "\"time_base\":1000000");
  std::string path = file("far.json", far);
  EXPECT_EQ(stepLimitError(path, 1000001), "");
  EXPECT_EQ(stepLimitError(path, 1e9), "--t-end and --step ask for more than 100000000 steps");
  EXPECT_EQ(stepLimitError("", 1e300), "--t-end and --step ask for more than 100000000 steps");
  EXPECT_EQ(stepLimitError("", 1e5), "");
}

TEST_F(SimulateSettingsReading, EverySingleByteChangeEndsInAcceptanceOrAnInputError) {
  // nothing but an input error may come out of the reader: no host error, no other exception
  std::mt19937 random(18);
  for (int version : {1, 2}) {
    const std::string original = savedPoint(version);
    for (int trial = 0; trial < 300; ++trial) {
      std::string text = original;
      text[random() % text.size()] = static_cast<char>(random() % 256);
      std::string error = loadError(file("p.json", text));
      if (!error.empty()) {
        EXPECT_EQ(error.rfind("--load-state", 0), 0u) << error;
      }
    }
  }
}

TEST_F(SimulateSettingsReading, FilesOverTheirLimitAreRefusedBeforeTheyAreParsed) {
  EXPECT_EQ(parameterError("/dev/zero"), "--params: '/dev/zero' is larger than 4194304 bytes");
  std::string numbers = "[" + std::string(5000000, '0');
  for (std::size_t k = 2; k < numbers.size(); k += 2) numbers[k] = ',';
  std::string path = file("big.json", numbers + "]");
  EXPECT_EQ(loadError(path), "--load-state: '" + path + "' is larger than 4194304 bytes");
}

TEST_F(SimulateSettingsReading, TrajectoryFilesCutShortOrOverlongAreRefused) {
  const std::string header =
      "t,x12,fi23,x12t,fi23t,epsil1,epsil2,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2,F12,M23,e1,e2,"
      "plant_branch,controller_branch\n";
  const std::string row = "0,0,0,0,0,0,0,0.1,0,0.3,1.2,0,0,3.5,0.1,0.1,0,pos,pos\n";
  const std::string row2 = "0.001,0,0,0,0,0,0,0.1,0,0.3,1.2,0,0,3.5,0.1,0.1,0,pos,";
  struct Case {
    std::string text;
    std::string error;  // "" accepted
  };
  const std::vector<Case> cases = {
      {header + row + row2 + "neg\n", ""},
      {header + row + row2 + "\n", ""},                // no branch seen
      {header + row + row2 + "p", "line 3: column 'controller_branch' holds 'p'"},
      {header + row + row2, "line 3: the last row has no line end: the file was cut short"},
      {header + row + row2 + "ne", "line 3: column 'controller_branch' holds 'ne'"},
      {header + row + "0.001,0,0,0,0,0,0,0.1,0,0.3,1.2,0,0,3.5,0.1,0.1,0,po",
       "line 3: 18 fields where the header has 19"},
      // a table of the user's own, without the branch columns, may end without a line end
      {"t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n0,0,0,0,0,0,0\n1,1,0,0,0,0,0", ""},
      {"t,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2\n" + std::string(70000, ' ') + "0,0,0,0,0,0,0\n",
       "line 2: longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    std::string path = file("t.csv", c.text);
    std::string error = trajectoryError(path);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text.substr(0, 200) << "\n" << error;
    }
  }
}

}  // namespace
