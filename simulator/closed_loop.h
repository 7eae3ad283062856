// The block-diagram host of the model's closed loop: the controller block (c3_Quarvelin) and the
// plant block (c2_Quarvelin), wired and called through mexFunction in the host's order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/matrix.h"
#include "simhost/reference_block.h"
#include "simulator/chart_blocks.h"
#include "simulator/measurement_noise.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

// The model's physical constants by name, in the order of this table.
inline constexpr int kParameterCount = 8;
inline constexpr const char* kParameterNames[kParameterCount] = {"g",  "l3",   "lS",  "m2",
                                                                  "m3", "I3S3", "mii", "b"};
struct Parameters {
  std::array<double, kParameterCount> values;
  // index of `name` in kParameterNames, or -1
  static int indexOf(const std::string& name);
  double operator[](const std::string& name) const;
};
// g 9.81, l3 0.5, lS 0.25, m2 2, m3 0.5, I3S3 0.0104166... (0.5 * 0.5^2 / 12, the inertia of
// the default pendulum; a number of its own that does not follow m3), mii 0.1, b 0.5.
Parameters defaultParameters();

// The dialog parameters of a block of `chart`: new 1-by-1 doubles of `parameters`, in the
// chart's dialog order.
std::vector<host::mxArray*> dialogParameterArrays(const ChartDescription& chart,
                                                  const Parameters& parameters);

// The two blocks' parameter sets: each block reads only the names of its dialog (the plant
// has no l3), and the two may differ (a plant unlike the controller's model of it).
enum class BlockRole { controller, plant };
struct BlockParameters {
  Parameters controller = defaultParameters();
  Parameters plant = defaultParameters();
  Parameters& of(BlockRole role) { return role == BlockRole::controller ? controller : plant; }
  const Parameters& of(BlockRole role) const {
    return role == BlockRole::controller ? controller : plant;
  }
};
const char* roleName(BlockRole role);  // "controller", "plant"

// What lies between the blocks besides wires, all off by default: limits on the drive the
// plant receives (|F12| <= f12Limit, |M23| <= m23Limit) and noise on the x the controller sees.
struct BetweenBlocks {
  bool limitF12 = false, limitM23 = false;
  double f12Limit = 0, m23Limit = 0;
  MeasurementNoise noise;
};

// The signals of one output call of both blocks.
struct LoopSignals {
  double F12 = 0, M23 = 0;  // as the plant receives them (limited where a limit is set)
  bool F12AtLimit = false, M23AtLimit = false;  // the controller's demand reached the limit
  std::array<double, 2> epsilt{};
  std::array<double, 4> xt{};
  // the friction decision of each block's step, where the call read it (a major step's, or
  // one asked for): +1 the system for a normal force N >= 0, -1 the one for N < 0, 0 not read
  int controllerBranch = 0;
  int plantBranch = 0;
};

// Outcomes of the friction decision of a chart's steps: the system for a non-negative normal
// force, and the one for a negative normal force.
struct BranchCounts {
  long nonNegative = 0;
  long negative = 0;
};

// The first dialog value of a parameter of one block, made by the host that runs the loop and
// handed to the block; by default a 1-by-1 double of `value`.
using ParameterValueMaker =
    std::function<host::mxArray*(BlockRole block, const std::string& name, double value)>;

class ClosedLoop {
 public:
  // The blocks' handles, which the host's "sfprivate" answers for.
  static constexpr double kControllerHandle = 1.0;
  static constexpr double kPlantHandle = 2.0;

  explicit ClosedLoop(const BlockParameters& parameters, ParameterValueMaker makeValue = nullptr,
                      BetweenBlocks between = {});
  ClosedLoop(const ClosedLoop&) = delete;
  ClosedLoop& operator=(const ClosedLoop&) = delete;

  // Each answers "" or the error text, prefixed with the failing block's path.

  // Set-up (111), start (117) and initialization (102) of both blocks.
  std::string start();
  // Each block's SimState (consumed) through flag 145.
  std::string restore(host::mxArray* controllerState, host::mxArray* plantState);
  std::string enable();  // 139
  // New dialog parameter values and a parameter update (118) for each block whose values changed.
  std::string changeParameters(const BlockParameters& parameters);
  // One output call of the controller, then of the plant, at `time` in the step that starts at
  // `stepStart`: the controller gets the demand, x (with the held noise, if any) and epsil; the
  // plant x, F12 and M23 (limited, if limits are set). A major step first draws the noise
  // samples due. A major step's call (or one with `readBranches`) has the debugger count each
  // step's friction decision and gives it in out's branches; a major step's also adds it to
  // the counts of controllerBranches() and plantBranches().
  std::string evaluate(double time, double stepStart, bool majorStep, const Demand& demand,
                       const StateVector& y, LoopSignals& out, bool readBranches = false);
  std::string disable();  // 140
  // Each block's SimState through flag 144, as JSON.
  std::string saveStates(std::string& controllerState, std::string& plantState);
  std::string terminate();  // 107

  // The friction decision's outcomes over the major steps' calls of each block so far.
  const BranchCounts& controllerBranches() const { return controllerBranches_; }
  const BranchCounts& plantBranches() const { return plantBranches_; }
  // The debugger's coverage of each chart (its chart number found at start).
  refhost::Coverage controllerCoverage() const;
  refhost::Coverage plantCoverage() const;

  // The noise's generator and held samples, for an operating point.
  const MeasurementNoise& noise() const { return between_.noise; }
  void setNoise(const MeasurementNoise& noise) { between_.noise = noise; }

  int reclaimedArrays() const;
  int reclaimedAllocations() const;
  bool started() const { return started_; }

 private:
  std::string callBoth(int flag);
  std::string call(ChartBlock& block, int flag);
  void setParameters(ChartBlock& block, BlockRole role, const Parameters& parameters,
                     bool initial);

  ChartBlock controller_;
  ChartBlock plant_;
  BlockParameters parameters_;
  BetweenBlocks between_;
  std::array<double, 4> measured_{};
  ParameterValueMaker makeValue_;
  std::uint32_t controllerChart_ = 0, plantChart_ = 0;
  BranchCounts controllerBranches_, plantBranches_;
  bool chartsKnown_ = false;
  bool started_ = false;
};

}  // namespace simulator
