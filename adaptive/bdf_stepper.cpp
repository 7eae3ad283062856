// CVODE's variable-order BDF with a dense direct linear solver and its difference-quotient
// Jacobian.
#include <cvode/cvode.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <new>

#include "adaptive/stepper.h"
#include "adaptive/sundials_glue.h"

namespace adaptive {
namespace {

// Drives CVODE one internal step at a time. The first start builds the solver and later ones
// reinitialise it; setStopTime and step then advance it, while interpolate and lastStep look back
// at the step just taken. CVODE reaches the run's functions through forwardRhs and forwardRoots,
// which get this object as user data and read callbacks from it. Failures come back as false or
// Result::failed, with the text left in error_.
class BdfStepper final : public Integrator::Stepper {
 public:
  BdfStepper(int n, const Settings& settings) : settings_(settings), vectors_(n, settings) {
    stateCount = n;
    matrix_ = SUNDenseMatrix(n, n, vectors_.context);
    // The solver is built on the matrix, so without a matrix it stays null and the one test below
    // covers both failures.
    if (matrix_) solver_ = SUNLinSol_Dense(vectors_.state, matrix_, vectors_.context);
    if (!solver_) {
      // A constructor that throws gets no destructor call, so the matrix is freed here; vectors_
      // is already complete and cleans up after itself.
      release();
      throw std::bad_alloc();
    }
  }
  ~BdfStepper() override { release(); }

  bool start(double t, const double* y, const Callbacks& c) override {
    // Only the address is kept: the callbacks must outlive every step taken before the next start.
    callbacks = &c;
    copyIn(y, vectors_.state);
    if (memory_) {
      // CVODE's counters start again from zero: keep what they held
      count(before_);
      return check(CVodeReInit(memory_, t, vectors_.state), "CVodeReInit");
    }
    memory_ = CVodeCreate(CV_BDF, vectors_.context);
    if (!memory_) return check(-1, "CVodeCreate");
    // The message handler goes in first, so that a failure in any later call of the chain leaves
    // its text in error_. The chain ends at the first failure.
    return check(CVodeSetErrHandlerFn(memory_, keepMessage, this), "CVodeSetErrHandlerFn") &&
           check(CVodeInit(memory_, forwardRhs, t, vectors_.state), "CVodeInit") &&
           check(CVodeSetUserData(memory_, this), "CVodeSetUserData") &&
           check(CVodeSVtolerances(memory_, settings_.rtol, vectors_.atol), "CVodeSVtolerances") &&
           check(CVodeSetLinearSolver(memory_, solver_, matrix_), "CVodeSetLinearSolver") &&
           check(CVodeSetMaxStep(memory_, settings_.maxStep), "CVodeSetMaxStep") &&
           check(CVodeSetInitStep(memory_, settings_.initialStep), "CVodeSetInitStep") &&
           (c.rootCount == 0 ||
            (check(CVodeRootInit(memory_, c.rootCount, forwardRoots), "CVodeRootInit") &&
             check(CVodeSetNoInactiveRootWarn(memory_), "CVodeSetNoInactiveRootWarn")));
  }

  bool setRootsActive(bool active) override {
    // Reads callbacks, so start must have run first. With no root functions there is nothing to
    // switch.
    if (callbacks->rootCount == 0) return true;
    // A count of 0 with a null function turns CVODE's root finding off.
    return check(CVodeRootInit(memory_, active ? callbacks->rootCount : 0,
                               active ? forwardRoots : nullptr),
                 "CVodeRootInit") &&
           (!active || check(CVodeSetNoInactiveRootWarn(memory_), "CVodeSetNoInactiveRootWarn"));
  }

  bool setStopTime(double t) override {
    return check(CVodeSetStopTime(memory_, t), "CVodeSetStopTime");
  }

  Result step(double toward, double& t, double* y) override {
    int flag = CVode(memory_, toward, vectors_.state, &t, CV_ONE_STEP);
    // Comes before the flag is looked at: a callback that threw also made CVODE fail, and the
    // caller should get the exception rather than Result::failed.
    rethrowPending();
    // Only negative flags are failures; a stop time or a root is reported by a positive one. On
    // failure y keeps the state it had.
    if (flag < 0) {
      check(flag, "CVode");
      return Result::failed;
    }
    copyOut(vectors_.state, y);
    if (flag == CV_ROOT_RETURN) return Result::rootFound;
    if (flag == CV_TSTOP_RETURN) return Result::stopTimeReached;
    return Result::stepped;
  }

  bool interpolate(double t, double* y) override {
    // Derivative order 0 is the solution itself. It goes to its own vector, so the solver's state
    // is left alone.
    if (!check(CVodeGetDky(memory_, t, 0, vectors_.dense), "CVodeGetDky")) return false;
    copyOut(vectors_.dense, y);
    return true;
  }

  double lastStep() override {
    double h = 0;
    CVodeGetLastStep(memory_, &h);
    return h;
  }

  void count(Statistics& s) override {
    // start passes before_ itself to save the counters ahead of a reinitialisation; adding before_
    // to itself would double the earlier starts.
    if (&s != &before_) addTo(s, before_);
    long steps = 0, failures = 0, convergence = 0, evaluations = 0, jacobianEvaluations = 0,
         jacobians = 0;
    CVodeGetNumSteps(memory_, &steps);
    CVodeGetNumErrTestFails(memory_, &failures);
    CVodeGetNumNonlinSolvConvFails(memory_, &convergence);
    CVodeGetNumRhsEvals(memory_, &evaluations);
    CVodeGetNumLinRhsEvals(memory_, &jacobianEvaluations);
    CVodeGetNumJacEvals(memory_, &jacobians);
    s.steps += steps;
    s.rejected += failures;
    s.convergenceFailures += convergence;
    // CVODE counts the evaluations spent on difference-quotient Jacobians apart from its own, so
    // the total is the sum of both.
    s.rhsEvaluations += evaluations + jacobianEvaluations;
    s.jacobianEvaluations += jacobians;
  }

 private:
  static void addTo(Statistics& s, const Statistics& more) {
    s.steps += more.steps;
    s.rejected += more.rejected;
    s.convergenceFailures += more.convergenceFailures;
    s.rhsEvaluations += more.rhsEvaluations;
    s.jacobianEvaluations += more.jacobianEvaluations;
  }
  bool check(int flag, const char* call) {
    if (flag >= 0) return true;
    // CVODE's own message arrives during the call, before its flag is checked, and is kept; this
    // text only fills an empty error_.
    if (error_.empty()) error_ = std::string(call) + " failed (" + std::to_string(flag) + ")";
    return false;
  }
  // Frees CVODE's memory before the linear solver and matrix it refers to. The vectors and the
  // context go last, as the member vectors_ is destroyed after the destructor's body.
  void release() {
    if (memory_) CVodeFree(&memory_);
    if (solver_) SUNLinSolFree(solver_);
    if (matrix_) SUNMatDestroy(matrix_);
    memory_ = nullptr;
    solver_ = nullptr;
    matrix_ = nullptr;
  }

  Settings settings_;
  SundialsVectors vectors_;
  SUNMatrix matrix_ = nullptr;
  SUNLinearSolver solver_ = nullptr;
  void* memory_ = nullptr;
  Statistics before_;  // the counters of the solver's earlier starts
};

}  // namespace

std::unique_ptr<Integrator::Stepper> makeBdfStepper(int stateCount, const Settings& settings) {
  return std::make_unique<BdfStepper>(stateCount, settings);
}

}  // namespace adaptive
