// What both SUNDIALS packages share here: the context and vectors they own, and the C
// callbacks that forward to the integrator's callbacks.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_nvector.h>

#include "adaptive/stepper.h"

namespace adaptive {

// A SUNDIALS context and the serial vectors of one solver: the state, the dense output's
// buffer and the absolute tolerances.
class SundialsVectors {
 public:
  SundialsVectors(int stateCount, const Settings& settings);
  ~SundialsVectors();
  SundialsVectors(const SundialsVectors&) = delete;
  SundialsVectors& operator=(const SundialsVectors&) = delete;

  SUNContext context = nullptr;
  N_Vector state = nullptr;
  N_Vector dense = nullptr;
  N_Vector atol = nullptr;

 private:
  void release();
};

// user_data is the Stepper. ydot = f(t, y); -1 (unrecoverable) when the callback stops the run.
int forwardRhs(double t, N_Vector y, N_Vector ydot, void* stepper);
int forwardRoots(double t, N_Vector y, double* g, void* stepper);
// Keeps the solver's message in the stepper rather than printing it.
void keepMessage(int code, const char* module, const char* function, char* message, void* stepper);

// Copies between a serial vector and an array.
void copyIn(const double* from, N_Vector to);
void copyOut(N_Vector from, double* to);

}  // namespace adaptive
