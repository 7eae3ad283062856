// A variable-step ODE integrator driven by callbacks: SUNDIALS' ERKStep (Dormand-Prince 5(4),
// Bogacki-Shampine 3(2)) or CVODE's BDF, with stop times, root functions and dense output.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace adaptive {

enum class Method { dopri5, bs23, bdf };

struct MethodInfo {
  Method method;
  const char* name;
  const char* description;  // one line for a --help text
};
// The methods in the order a help text lists them.
const std::vector<MethodInfo>& methods();
// The method called `name`, or nullptr.
const MethodInfo* methodNamed(const std::string& name);

struct Settings {
  Method method = Method::dopri5;
  double rtol = 1e-6;
  // one value for every state, or one per state
  std::vector<double> atol = {1e-6};
  double maxStep = 0;      // 0: no limit
  double initialStep = 0;  // 0: the solver estimates the first step of each start
  // A root function that keeps changing sign (a state held at a switch, as Coulomb friction
  // holds a slide that sticks) would end ever shorter steps: after `chatterRoots` roots each
  // within `chatterSpacing` s of the one before, the root functions are off until the next
  // stop time.
  int chatterRoots = 10;
  double chatterSpacing = 1e-6;
};

// What the solver did over a run, summed over every restart.
struct Statistics {
  long long steps = 0;                 // accepted steps
  long long rejected = 0;              // steps rejected by the error test
  long long convergenceFailures = 0;   // BDF: steps whose Newton iteration failed
  long long rhsEvaluations = 0;        // calls of the right-hand side, the Jacobian's included
  long long jacobianEvaluations = 0;   // BDF: difference-quotient Jacobians
  long long roots = 0;                 // located zeros of the root functions
  long long restarts = 0;              // fresh starts at stop times and roots
  long long rootSuspensions = 0;       // times the root functions were switched off (chatter)
  double smallestStep = std::numeric_limits<double>::infinity();
  double largestStep = 0;
};

// Why an accepted step ended where it did.
enum class StepEnd {
  step,      // where the error control put it
  stopTime,  // on a stop time: the integrator starts afresh from here
  root,      // on a located zero of a root function: the integrator starts afresh from here
  end,       // on the run's end
};

struct Callbacks {
  // ydot = f(t, y); false stops the run (the caller keeps its reason)
  std::function<bool(double t, const double* y, double* ydot)> rhs;
  // After each accepted step, at its end time and state; false stops the run. A stop time's
  // or a root's step is followed by a restart from (t, y).
  std::function<bool(double t, const double* y, StepEnd end)> accepted;
  // At each time of the output grid, with the state from the solver's dense output, before
  // the `accepted` call of the step that reached it; false stops the run.
  std::function<bool(double t, const double* y)> output;
  // g(t, y) for `rootCount` root functions; a sign change of any ends a step there.
  int rootCount = 0;
  std::function<void(double t, const double* y, double* g)> roots;
};

// The outcome of a run.
struct Outcome {
  bool completed = false;  // reached the end time
  bool stoppedByCallback = false;
  double time = 0;         // the last accepted time
  std::string error;       // the solver's message when it failed
};

class Integrator {
 public:
  // For `stateCount` states; checks the settings (throws std::invalid_argument naming the fault).
  Integrator(int stateCount, const Settings& settings);
  ~Integrator();
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;

  // Sets the times the integrator steps onto and starts afresh from (sorted here; those not
  // strictly between a run's start and end are ignored).
  void setStopTimes(std::vector<double> times);
  // Also every k * period (k whole; period > 0, 0 turns it off) as a stop time, without a list.
  void setPeriodicStopTimes(double period);
  // An output grid origin + k * step (step > 0), reported through Callbacks::output for every
  // grid time after the run's start up to its end; step 0 turns it off.
  void setOutputGrid(double origin, double step);

  // Integrates from (t0, y0) to tEnd. y0 holds stateCount values. An exception thrown by a
  // callback leaves run (it never crosses the solver's C code).
  Outcome run(double t0, const double* y0, double tEnd, const Callbacks& callbacks);

  const Statistics& statistics() const { return statistics_; }
  int stateCount() const { return stateCount_; }

  class Stepper;  // the SUNDIALS package behind the integrator

 private:
  int stateCount_;
  Settings settings_;
  std::vector<double> stopTimes_;
  double stopPeriod_ = 0;
  double gridOrigin_ = 0, gridStep_ = 0;
  Statistics statistics_;
  std::unique_ptr<Stepper> stepper_;
};

}  // namespace adaptive
