// A stand-in for the platform's libraries, so that the shipped library can be loaded and
// called under wine: every entry of the seam's list of services (host/service_list.inc) as a
// C export over the reference host's array and MEX services. The debugger's entries answer
// their pass-through values; the fixed-point registration answers that it has no registry.
// Those are written out, each checked against its declaration from the list; a listed entry
// missing here fails the stand-in's link, whose export list the build makes from the list.
// The platform's library names reach these entries through forwarding libraries.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/reference/reference_host.h"
#include "bindings/w32/platform_api.h"  // the entries' declarations, made from the same list
#include "host/debugger.h"
#include "host/matrix.h"

using namespace host;

extern "C" {

// --- the array, MEX, formatting, mathematics and run-time entries: each of the list passes
// straight to the reference host's service of the same name
#define QUARVELIN_SERVICE(library, name, result, parameters, arguments) \
  QUARVELIN_STUB_##library(name, result, parameters, arguments)
#define QUARVELIN_STUB_libmx(name, result, parameters, arguments) \
  result name parameters { return host::name arguments; }
#define QUARVELIN_STUB_libmex QUARVELIN_STUB_libmx
#define QUARVELIN_STUB_libut QUARVELIN_STUB_libmx
#define QUARVELIN_STUB_libmwmathutil QUARVELIN_STUB_libmx
#define QUARVELIN_STUB_libemlrt QUARVELIN_STUB_libmx
// written out below: the registration and the debugger answer on their own
#define QUARVELIN_STUB_libfixedpoint(name, result, parameters, arguments)
#define QUARVELIN_STUB_debugger(name, result, parameters, arguments)
#include "host/service_list.inc"
#undef QUARVELIN_STUB_libmx
#undef QUARVELIN_STUB_libmex
#undef QUARVELIN_STUB_libut
#undef QUARVELIN_STUB_libmwmathutil
#undef QUARVELIN_STUB_libemlrt
#undef QUARVELIN_STUB_libfixedpoint
#undef QUARVELIN_STUB_debugger

// --- libfixedpoint
int ssRegisterDataTypeFxpFSlopeFixExpBias(SimBlock*, int, int, double, int, double, int) {
  return -10;
}

// --- the debugger library: nothing is debugged
std::uint32_t debug_machine_register(const char*, const char*, int, int, int, int, int) { return 1; }
void debug_machine_set_event_base(std::uint32_t, int, int) {}
void debug_machine_set_data_base(std::uint32_t, int) {}
void debug_machine_terminate(void) {}
int debug_api_dispatch(int, mxArray**, int, const mxArray**) { return 0; }
int debug_chart_instance_register(std::uint32_t, std::uint32_t, int, int, int, int, int, int, int,
                                  int, std::uint32_t* chart, std::uint32_t* instance, const char*,
                                  SimBlock*) {
  *chart = 1;
  *instance = 1;
  return 0;
}
void debug_instance_reset(std::uint32_t, std::uint32_t, std::uint32_t) {}
void debug_chart_set_info_a(std::uint32_t, std::uint32_t, int) {}
void debug_chart_set_info_b(std::uint32_t, std::uint32_t, int, int, int) {}
void debug_chart_describe_data(std::uint32_t, std::uint32_t, int, int, int, int, const char*) {}
void debug_chart_set_info_pair(std::uint32_t, std::uint32_t, int, int, int) {}
void debug_chart_set_info_list(std::uint32_t, std::uint32_t, int) {}
void debug_chart_set_info_c(std::uint32_t, std::uint32_t, int) {}
void debug_cover_init_chart(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int) {}
void debug_cover_init_state(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int,
                            int, int, int) {}
void debug_cover_init_transition(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                 int, int) {}
void debug_cover_init_script(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int,
                             int, int, int, int, int, int) {}
void debug_cover_init_script_function(std::uint32_t, std::uint32_t, std::uint32_t, int, int,
                                      const char*, int, int, int) {}
void debug_cover_init_script_if(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                int, int, int) {}
void debug_instance_set_script_info(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                                    int, int) {}
void debug_chart_set_transition_info(std::uint32_t, std::uint32_t, int, int, int, int, int, int,
                                     int, int, int, int, int, int, int) {}
void debug_data_set_compiled_info(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                                  const std::uint32_t*, int, int, int, double, double, int, int,
                                  MarshalOut, MarshalIn) {}
void debug_data_set_address(std::uint32_t, std::uint32_t, std::uint32_t, int, void*, void*) {}
void debug_chart_call(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int, int, int,
                      int, double, int) {}
double debug_observe_data_value(std::uint32_t, std::uint32_t, std::uint32_t, int, double value) {
  return value;
}
void debug_check_state_consistency(std::uint32_t, std::uint32_t, std::uint32_t) {}
void debug_symbol_scope_push(int, unsigned, unsigned, const char* const*, std::int32_t*) {}
void debug_symbol_add(void*, int, MarshalOut, MarshalIn) {}
void debug_symbol_add_read_only(void*, int, MarshalOut) {}
void debug_symbol_scope_pop(void) {}
int debug_cover_script_decision(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, int,
                                int value) {
  return value;
}
void debug_script_line(std::uint32_t, std::uint32_t, std::uint32_t, int, int, int, double, int) {}
double debug_integer_check(std::uint32_t, std::uint32_t, std::uint32_t, const char*,
                           double value) {
  return value < 0 ? -static_cast<double>(static_cast<long long>(-value))
                   : static_cast<double>(static_cast<long long>(value));
}
int debug_array_bounds_check(std::uint32_t, std::uint32_t, std::uint32_t, const char*, int index,
                             int, int, int, int) {
  return index;
}

// --- the stand-in's own controls, for the loading driver
// Runs body(context) as one MEX call; 0 when it returned, 1 when a host error ended it (its
// text copied into `error`). `leftBehind` gets the arrays and memory the host reclaimed.
int stub_run_mex_call(void (*body)(void*), void* context, char* error, std::size_t size,
                      int* leftBehind) {
  refhost::CallOutcome outcome = refhost::runMexCall([&] { body(context); });
  std::snprintf(error, size, "%s", outcome.error.c_str());
  *leftBehind = outcome.reclaimedArrays + outcome.reclaimedAllocations;
  return outcome.failed ? 1 : 0;
}
int stub_live_arrays(void) { return refhost::liveArrays() + refhost::liveAllocations(); }

}  // extern "C"
