// ARKODE's ERKStep with the Dormand-Prince 5(4) or the Bogacki-Shampine 3(2) table.
#include <arkode/arkode_erkstep.h>

#include "adaptive/stepper.h"
#include "adaptive/sundials_glue.h"

namespace adaptive {
namespace {

// Advances non-stiff problems with an explicit Runge-Kutta method, one internal step per call. The
// first start creates and configures ERKStep, and later ones reset it at a new time and state.
// After that the caller sets a stop time, takes a step, and may interpolate within it before the
// next start. forwardRhs and forwardRoots find the run's callbacks through this object, passed as
// user data, and error_ holds the reason when a call reports failure.
class ExplicitStepper final : public Integrator::Stepper {
 public:
  ExplicitStepper(int n, const Settings& settings) : settings_(settings), vectors_(n, settings) {
    stateCount = n;
  }
  ~ExplicitStepper() override {
    // ERKStep's memory goes first: the vectors and context it uses belong to vectors_, which is
    // destroyed after this body.
    if (memory_) ERKStepFree(&memory_);
  }

  bool start(double t, const double* y, const Callbacks& c) override {
    // Keeps a pointer, not a copy, so the callbacks must stay alive until the next start or the
    // last step.
    callbacks = &c;
    copyIn(y, vectors_.state);
    if (memory_) {
      // a fresh start keeps the counters and, unless an initial step is set, the step size
      if (settings_.initialStep > 0 && !check(ERKStepSetInitStep(memory_, settings_.initialStep), "ERKStepSetInitStep"))
        return false;
      return check(ERKStepReset(memory_, t, vectors_.state), "ERKStepReset");
    }
    // Unlike CVODE, creation already takes the right-hand side, time and state, so no separate
    // init call follows.
    memory_ = ERKStepCreate(forwardRhs, t, vectors_.state, vectors_.context);
    // Creation reports failure by a null pointer instead of a flag; -1 turns that into an ordinary
    // failed check with a message.
    if (!memory_) return check(-1, "ERKStepCreate");
    // The digits in a table's name are its stages, the embedding's order and the method's order:
    // 7_4_5 has seven stages and advances with order 5, using order 4 for the error estimate.
    const ARKODE_ERKTableID table = settings_.method == Method::bs23
                                        ? ARKODE_BOGACKI_SHAMPINE_4_2_3
                                        : ARKODE_DORMAND_PRINCE_7_4_5;
    // Installing the message handler first lets it catch the text of any later failure in this
    // chain, which stops at the first call that fails. A largest or initial step of 0 selects
    // ARKODE's default: no limit, and an estimated first step.
    return check(ERKStepSetErrHandlerFn(memory_, keepMessage, this), "ERKStepSetErrHandlerFn") &&
           check(ERKStepSetUserData(memory_, this), "ERKStepSetUserData") &&
           check(ERKStepSetTableNum(memory_, table), "ERKStepSetTableNum") &&
           // cubic Hermite dense output: from the derivatives at both ends of the step, which
           // the step has; higher degrees cost a derivative evaluation per interpolated time
           check(ERKStepSetInterpolantDegree(memory_, 3), "ERKStepSetInterpolantDegree") &&
           check(ERKStepSVtolerances(memory_, settings_.rtol, vectors_.atol), "ERKStepSVtolerances") &&
           check(ERKStepSetMaxStep(memory_, settings_.maxStep), "ERKStepSetMaxStep") &&
           check(ERKStepSetInitStep(memory_, settings_.initialStep), "ERKStepSetInitStep") &&
           (c.rootCount == 0 ||
            (check(ERKStepRootInit(memory_, c.rootCount, forwardRoots), "ERKStepRootInit") &&
             check(ERKStepSetNoInactiveRootWarn(memory_), "ERKStepSetNoInactiveRootWarn")));
  }

  bool setRootsActive(bool active) override {
    // callbacks is set by start, which must therefore come before this call.
    if (callbacks->rootCount == 0) return true;
    // Passing 0 functions and a null pointer disables root finding; passing the full count again
    // restores it.
    return check(ERKStepRootInit(memory_, active ? callbacks->rootCount : 0,
                                 active ? forwardRoots : nullptr),
                 "ERKStepRootInit") &&
           (!active || check(ERKStepSetNoInactiveRootWarn(memory_), "ERKStepSetNoInactiveRootWarn"));
  }

  bool setStopTime(double t) override {
    return check(ERKStepSetStopTime(memory_, t), "ERKStepSetStopTime");
  }

  Result step(double toward, double& t, double* y) override {
    int flag = ERKStepEvolve(memory_, toward, vectors_.state, &t, ARK_ONE_STEP);
    // An exception from a callback was stored and turned into a failure flag. Throwing it again
    // here, before the flag is read, keeps it from being reported as a solver error.
    rethrowPending();
    if (flag < 0) {
      check(flag, "ERKStepEvolve");
      return Result::failed;
    }
    // Reached only when the flag is not negative, so a failed step leaves the caller's y as it
    // was.
    copyOut(vectors_.state, y);
    if (flag == ARK_ROOT_RETURN) return Result::rootFound;
    if (flag == ARK_TSTOP_RETURN) return Result::stopTimeReached;
    return Result::stepped;
  }

  bool interpolate(double t, double* y) override {
    // Asks for the derivative of order 0, the state itself, in a buffer apart from the state that
    // the next step continues from.
    if (!check(ERKStepGetDky(memory_, t, 0, vectors_.dense), "ERKStepGetDky")) return false;
    copyOut(vectors_.dense, y);
    return true;
  }

  double lastStep() override {
    double h = 0;
    ERKStepGetLastStep(memory_, &h);
    return h;
  }

  void count(Statistics& s) override {
    // ERKStepReset keeps these counters, so they already cover all starts and need no saved sum.
    // An explicit method has no Newton iteration or Jacobian, so those fields of s are left
    // untouched.
    long steps = 0, failures = 0, evaluations = 0;
    ERKStepGetNumSteps(memory_, &steps);
    ERKStepGetNumErrTestFails(memory_, &failures);
    ERKStepGetNumRhsEvals(memory_, &evaluations);
    s.steps += steps;
    s.rejected += failures;
    s.rhsEvaluations += evaluations;
  }

 private:
  // true for success; otherwise keeps a message naming the call unless the solver left one
  bool check(int flag, const char* call) {
    if (flag >= 0) return true;
    if (error_.empty()) error_ = std::string(call) + " failed (" + std::to_string(flag) + ")";
    return false;
  }

  Settings settings_;
  SundialsVectors vectors_;
  void* memory_ = nullptr;
};

}  // namespace

std::unique_ptr<Integrator::Stepper> makeExplicitStepper(int stateCount, const Settings& settings) {
  return std::make_unique<ExplicitStepper>(stateCount, settings);
}

}  // namespace adaptive
