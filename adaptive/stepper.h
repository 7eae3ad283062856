// The interface over one SUNDIALS package that the integrator drives one step at a time.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "adaptive/integrator.h"

namespace adaptive {

class Integrator::Stepper {
 public:
  enum class Result { stepped, stopTimeReached, rootFound, failed };

  virtual ~Stepper() = default;
  // The first call creates the solver at (t, y); later ones start it afresh there.
  virtual bool start(double t, const double* y, const Callbacks& callbacks) = 0;
  virtual bool setStopTime(double t) = 0;
  // Switches the root functions off or on again (they are on after the first start).
  virtual bool setRootsActive(bool active) = 0;
  // One step towards `toward`, never past the stop time: its end (or the root's) in t and y.
  virtual Result step(double toward, double& t, double* y) = 0;
  // The dense output's state at `t` within the last step.
  virtual bool interpolate(double t, double* y) = 0;
  // The size of the last step taken.
  virtual double lastStep() = 0;
  // The solver's counters since its creation, added into `statistics`.
  virtual void count(Statistics& statistics) = 0;
  // The solver's last message, or a description of the failed call.
  const std::string& error() const { return error_; }
  // Keeps the solver's message, from its error handler.
  void keepError(const char* function, const char* message) {
    error_.assign(function ? function : "").append(": ").append(message ? message : "");
  }

  // The C callbacks' view of the run.
  const Callbacks* callbacks = nullptr;
  int stateCount = 0;
  // An exception from a callback, caught before it could cross the solver's C code; thrown
  // again once the solver has returned.
  std::exception_ptr pending;
  void rethrowPending() {
    if (pending) std::rethrow_exception(std::exchange(pending, nullptr));
  }

 protected:
  std::string error_;
};

// ERKStep with the named table (dopri5, bs23).
std::unique_ptr<Integrator::Stepper> makeExplicitStepper(int stateCount, const Settings& settings);
// CVODE's BDF with a dense direct linear solver and difference-quotient Jacobian.
std::unique_ptr<Integrator::Stepper> makeBdfStepper(int stateCount, const Settings& settings);

}  // namespace adaptive
