// The seam's services bound to the platform's own libraries (libmx, libmex, libut,
// libmwmathutil, libemlrt, libfixedpoint and the Stateflow debugger library): each one of the
// seam's list passes straight through to the platform's entry of the same name. The binding
// cannot tell whether anything observes the chart steps, so it always reports them.
#include <type_traits>

#include "bindings/w32/platform_api.h"
#include "host/debugger.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace host {

bool debug_observing = true;
bool debug_tracing = true;
bool debug_checking = true;

// Each entry of the list must be a service the seam declares, with the list's result and
// parameters: a misspelt name or another signature fails here.
#define QUARVELIN_CHECKED_FORWARDER(scope, name, result, parameters, arguments)              \
  static_assert(std::is_same_v<decltype(&host::scope name), result(*) parameters>,           \
                "host/service_list.inc: " #name " is not the seam's service of that type"); \
  result name parameters { return platform::name arguments; }

#define QUARVELIN_SERVICE(library, name, result, parameters, arguments) \
  QUARVELIN_CHECKED_FORWARDER(, name, result, parameters, arguments)
#define QUARVELIN_NORETURN_SERVICE(library, name, result, parameters, arguments)              \
  static_assert(std::is_same_v<decltype(&host::name), result(*) parameters>,                 \
                "host/service_list.inc: " #name " is not the seam's service of that type"); \
  result name parameters { platform::name arguments; }
#define QUARVELIN_STEP_SERVICE(library, name, result, parameters, arguments) \
  namespace bound {                                                         \
  QUARVELIN_CHECKED_FORWARDER(bound::, name, result, parameters, arguments) \
  }
#include "host/service_list.inc"

#undef QUARVELIN_CHECKED_FORWARDER

}  // namespace host
