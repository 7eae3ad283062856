// The closed loop integrated by an adaptive solver: every derivative one minor-step output call
// of both blocks, every accepted step one more major-step call, rows at the steps or on a grid.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "simulator/closed_loop.h"
#include "simulator/solvers.h"
#include "simulator/trajectories.h"

namespace simulator {

struct AdaptiveSolverInfo {
  const char* name;
  const char* description;  // one line for --help
};
// dopri5, bs23, bdf: known by name in every build.
const std::vector<AdaptiveSolverInfo>& adaptiveSolvers();
bool isAdaptiveSolver(const std::string& name);
// "" where this build has the adaptive solvers, otherwise the sentence that says it has not.
std::string adaptiveSolversMissing();

// What an adaptive run is asked for.
struct AdaptiveOptions {
  std::string solver = "dopri5";
  double rtol = 1e-6;
  // one value for every state, or six: four for x, two for epsil
  std::vector<double> atol = {1e-8};
  double maxStep = 0;      // 0: no limit
  double initialStep = 0;  // 0: the solver estimates it at each start
  double outputStep = 0;   // 0: a row per accepted step; otherwise rows on k * outputStep
  // ends a step where the slide's velocity changes sign (the friction's switch)
  bool locateFrictionSwitch = false;
};

// What the solver and the host did over an adaptive run.
struct AdaptiveStatistics {
  long long steps = 0;                  // accepted steps
  long long rejected = 0;               // rejected by the error test
  long long convergenceFailures = 0;    // bdf: failed Newton iterations
  long long derivativeEvaluations = 0;  // minor-step output calls for the solver
  long long jacobians = 0;              // bdf: difference-quotient Jacobians
  long long frictionSwitches = 0;       // located sign changes of the slide's velocity
  long long restarts = 0;               // fresh starts at stop times and located switches
  long long chatter = 0;                // times the switch kept chattering (a sticking slide):
                                        // its location off until the next stop time
  long long majorCalls = 0;             // one per accepted step and one at the start
  long long gridCalls = 0;              // minor-step output calls for the --output-step rows
  double smallestStep = std::numeric_limits<double>::infinity();
  double largestStep = 0;
};

// One row of the run: the states and the blocks' signals at a time.
struct LoopSample {
  double t = 0;
  StateVector y{};
  Demand demand;
  LoopSignals signals;
  int plantBranch = 0;  // +1 normal force >= 0, -1 negative, 0 not seen
  int controllerBranch = 0;
};

class AdaptiveLoop {
 public:
  // `branchesOfEveryCall`: the debugger's decision reports are on in every call already
  // (--coverage); otherwise they are switched on for the calls that make rows.
  AdaptiveLoop(ClosedLoop& loop, const Trajectory& demand, const AdaptiveOptions& options,
               bool branchesOfEveryCall);

  // Times the solver steps onto and restarts from, besides the demand's breakpoints.
  void addStopTimes(const std::vector<double>& times);
  // Every k * period as a stop time too (the held noise's sample times).
  void setPeriodicStopTimes(double period) { stopPeriod_ = period; }
  // Called on every stop time and at the end, before that time's major-step call (parameter
  // changes are made there); answers "" or the block error that stops the run.
  std::function<std::string(double t)> atStopTime;
  // Every row, in time order; false stops the run there.
  std::function<bool(const LoopSample& row)> onRow;
  // After every accepted step and its row; false stops the run there.
  std::function<bool(double t)> onStep;

  struct Result {
    std::string blockError;  // a block's error (prefixed with its path)
    std::string stopReason;  // why the run ended early otherwise
    bool solverFailed = false;
    bool notFinite = false;
    double endTime = 0;      // the last time with a major-step call
    StateVector y{};         // the states there
    bool reachedStart = false;  // the start's major-step call was made
  };
  // From (t0, y0) to tEnd.
  Result run(double t0, const StateVector& y0, double tEnd);

  const AdaptiveStatistics& statistics() const { return statistics_; }
  // The friction decisions counted in the grid rows' calls, which are not major steps.
  const BranchCounts& gridPlantBranches() const { return gridPlant_; }
  const BranchCounts& gridControllerBranches() const { return gridController_; }

 private:
  ClosedLoop& loop_;
  const Trajectory& demand_;
  AdaptiveOptions options_;
  bool everyCall_;
  std::vector<double> stopTimes_;
  double stopPeriod_ = 0;
  AdaptiveStatistics statistics_;
  BranchCounts gridPlant_, gridController_;
};

}  // namespace simulator
