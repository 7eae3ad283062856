// The shared SUNDIALS context, vectors and C callbacks of both packages.
#include "adaptive/sundials_glue.h"

#include <nvector/nvector_serial.h>

#include <algorithm>
#include <new>

namespace adaptive {

// Bridges C++ and SUNDIALS' C interface. SundialsVectors owns the context and the vectors made in
// it, the forward functions turn the solver's calls into calls of the run's callbacks, and the
// copy functions move states in and out. Exceptions and messages are stored in the stepper that
// arrives as user data.
SundialsVectors::SundialsVectors(int stateCount, const Settings& settings) {
  if (SUNContext_Create(nullptr, &context) != 0) throw std::bad_alloc();
  state = N_VNew_Serial(stateCount, context);
  dense = N_VNew_Serial(stateCount, context);
  atol = N_VNew_Serial(stateCount, context);
  // The destructor won't run after a throw from here, so whatever was created is released first.
  if (!state || !dense || !atol) {
    release();
    throw std::bad_alloc();
  }
  N_VConst(0.0, state);
  double* a = N_VGetArrayPointer(atol);
  for (int i = 0; i < stateCount; ++i)
    a[i] = settings.atol.size() == 1 ? settings.atol[0] : settings.atol[static_cast<size_t>(i)];
}

SundialsVectors::~SundialsVectors() { release(); }

void SundialsVectors::release() {
  // Vectors go before the context they were created in.
  for (N_Vector* v : {&state, &dense, &atol})
    if (*v) {
      N_VDestroy(*v);
      *v = nullptr;
    }
  if (context) SUNContext_Free(&context);
  context = nullptr;
}

int forwardRhs(double t, N_Vector y, N_Vector ydot, void* stepper) {
  auto* s = static_cast<Integrator::Stepper*>(stepper);
  try {
    return s->callbacks->rhs(t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot)) ? 0 : -1;
  } catch (...) {
    // An exception must not unwind through C frames. It waits here until the stepper calls
    // rethrowPending, and -1 makes the solver return at once.
    s->pending = std::current_exception();
    return -1;
  }
}

int forwardRoots(double t, N_Vector y, double* g, void* stepper) {
  auto* s = static_cast<Integrator::Stepper*>(stepper);
  try {
    s->callbacks->roots(t, N_VGetArrayPointer(y), g);
    return 0;
  } catch (...) {
    s->pending = std::current_exception();
    return -1;
  }
}

void keepMessage(int, const char*, const char* function, char* message, void* stepper) {
  static_cast<Integrator::Stepper*>(stepper)->keepError(function, message);
}

void copyIn(const double* from, N_Vector to) {
  // The length comes from the vector, so the array must hold at least that many values.
  std::copy_n(from, N_VGetLength(to), N_VGetArrayPointer(to));
}

void copyOut(N_Vector from, double* to) {
  std::copy_n(N_VGetArrayPointer(from), N_VGetLength(from), to);
}

}  // namespace adaptive
