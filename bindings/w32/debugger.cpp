// The seam's debugger run-time operations, bound to the Stateflow debugger library. The
// binding cannot tell whether anything observes the chart steps, so it always reports them.
#include "host/debugger.h"

#include "bindings/w32/debugger_library.h"

namespace host {

// Both switches are constant-initialised, so they already read true while other translation units
// run their start-up code. They have external linkage and nothing in this file changes them
// afterwards. Setting one to false here would not stop a function below from forwarding, since
// none of them tests it.
bool debug_observing = true;
bool debug_checking = true;

// --- machine
std::uint32_t debug_machine_register(const char* machineName, const char* targetName, int a,
                                     int chartCount, int b, int c, int d) {
  // The `platform::` qualifier is what makes this a call into the library. Without it the name
  // would be found in `host` first and the function would call itself without end; the same holds
  // for the functions that follow. The library's number goes back unchanged, in the type the later
  // calls take as `machine`.
  return platform::debug_machine_register(machineName, targetName, a, chartCount, b, c, d);
}
// A definition here has to match its declaration type for type. With a different parameter list it
// would compile as an overload, and the declared function would stay undefined until the linker
// complains.
void debug_machine_set_event_base(std::uint32_t machine, int a, int b) {
  platform::debug_machine_set_event_base(machine, a, b);
}
void debug_machine_set_data_base(std::uint32_t machine, int a) {
  platform::debug_machine_set_data_base(machine, a);
}
// No machine number is passed, so the caller cannot pick out one machine here.
void debug_machine_terminate() { platform::debug_machine_terminate(); }
// The arguments have the shape of a MEX call: `nlhs` and `nrhs` count the entries of `plhs` and
// `prhs`. The arrays go over as pointers, so results put into `plhs` land in the caller's own
// array.
int debug_api_dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  return platform::debug_api_dispatch(nlhs, plhs, nrhs, prhs);
}

// --- chart and instance registration
int debug_chart_instance_register(std::uint32_t machine, std::uint32_t chartFileNumber, int a,
                                  int b, int dataCount, int c, int d, int e, int f, int g,
                                  std::uint32_t* chartNumber, std::uint32_t* instanceNumber,
                                  const char* path, SimBlock* block) {
  // `chartNumber` and `instanceNumber` are forwarded as pointers, so numbers the library writes go
  // straight into the caller's variables. The calls below take chart and instance by value; a
  // caller that feeds them from these variables has to read them after this call. The int result
  // is returned untested.
  return platform::debug_chart_instance_register(machine, chartFileNumber, a, b, dataCount, c, d,
                                                 e, f, g, chartNumber, instanceNumber, path,
                                                 block);
}
void debug_instance_reset(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance) {
  platform::debug_instance_reset(machine, chart, instance);
}
// Shares its parameter list with `debug_chart_set_info_list` and `debug_chart_set_info_c`, so
// forwarding to the wrong one of the three would still compile. What they set is addressed by
// machine and chart, with no instance.
void debug_chart_set_info_a(std::uint32_t machine, std::uint32_t chart, int a) {
  platform::debug_chart_set_info_a(machine, chart, a);
}
void debug_chart_set_info_b(std::uint32_t machine, std::uint32_t chart, int a, int b, int c) {
  platform::debug_chart_set_info_b(machine, chart, a, b, c);
}
void debug_chart_describe_data(std::uint32_t machine, std::uint32_t chart, int dataNumber,
                               int scope, int inputFlag, int outputFlag, const char* name) {
  // `name` is handed over as a pointer, without a copy, so the binding does nothing to extend the
  // life of the caller's text.
  platform::debug_chart_describe_data(machine, chart, dataNumber, scope, inputFlag, outputFlag,
                                      name);
}
void debug_chart_set_info_pair(std::uint32_t machine, std::uint32_t chart, int a, int b, int c) {
  platform::debug_chart_set_info_pair(machine, chart, a, b, c);
}
void debug_chart_set_info_list(std::uint32_t machine, std::uint32_t chart, int a) {
  platform::debug_chart_set_info_list(machine, chart, a);
}
void debug_chart_set_info_c(std::uint32_t machine, std::uint32_t chart, int a) {
  platform::debug_chart_set_info_c(machine, chart, a);
}
// Machine, chart and instance have one type, so the compiler cannot catch a swap: chart 2,
// instance 1 passed in the wrong order would address chart 1, instance 2.
void debug_cover_init_chart(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int a, int b, int c, int d) {
  platform::debug_cover_init_chart(machine, chart, instance, a, b, c, d);
}
void debug_cover_init_state(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int a, int b, int c, int d, int e, int f, int g, int h) {
  platform::debug_cover_init_state(machine, chart, instance, a, b, c, d, e, f, g, h);
}
void debug_cover_init_transition(std::uint32_t machine, std::uint32_t chart,
                                 std::uint32_t instance, int a, int b, int c, int d, int e, int f) {
  platform::debug_cover_init_transition(machine, chart, instance, a, b, c, d, e, f);
}
void debug_cover_init_script(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                             int k) {
  platform::debug_cover_init_script(machine, chart, instance, a, b, c, d, e, f, g, h, i, j, k);
}
void debug_cover_init_script_function(std::uint32_t machine, std::uint32_t chart,
                                      std::uint32_t instance, int a, int b, const char* name,
                                      int startOffset, int c, int endOffset) {
  // `c` stands between the two offsets. With start 10, `c` -1 and end 42 the library receives 10,
  // -1, 42; putting the offsets side by side would compile and hand it -1 as the end.
  platform::debug_cover_init_script_function(machine, chart, instance, a, b, name, startOffset, c,
                                             endOffset);
}
void debug_cover_init_script_if(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int a, int b, int c, int offset1,
                                int offset2, int offset3, int offset4) {
  platform::debug_cover_init_script_if(machine, chart, instance, a, b, c, offset1, offset2,
                                       offset3, offset4);
}
void debug_instance_set_script_info(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, int a, int b, int c, int d, int e) {
  platform::debug_instance_set_script_info(machine, chart, instance, a, b, c, d, e);
}
void debug_chart_set_transition_info(std::uint32_t machine, std::uint32_t chart, int a, int b,
                                     int c, int d, int e, int f, int g, int h, int i, int j, int k,
                                     int l, int m) {
  // Thirteen ints in a row are matched by position alone, so an argument added or moved has to
  // change in the same place in the declaration, this definition and the call.
  platform::debug_chart_set_transition_info(machine, chart, a, b, c, d, e, f, g, h, i, j, k, l, m);
}
void debug_data_set_compiled_info(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, int dataNumber, int a, int dimCount,
                                  const std::uint32_t* dims, int b, int c, int d, double bias,
                                  double slope, int e, int f, MarshalOut marshalOut,
                                  MarshalIn marshalIn) {
  // `bias` comes before `slope`, and both are doubles, so exchanging them would go unnoticed by
  // the compiler. `dims` is passed as a bare pointer; `dimCount` is the length that goes with it,
  // and nothing here compares the two.
  platform::debug_data_set_compiled_info(machine, chart, instance, dataNumber, a, dimCount, dims,
                                         b, c, d, bias, slope, e, f, marshalOut, marshalIn);
}
void debug_data_set_address(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int dataNumber, void* address, void* none) {
  // The address itself crosses over, not the data behind it, which this function does not read.
  platform::debug_data_set_address(machine, chart, instance, dataNumber, address, none);
}

// --- the operations of a chart step
namespace bound {
// Being in `bound`, these functions are distinct from any of the same name directly in `host`.
// Moving one out changes its linker symbol, and callers that use `bound::` would no longer build.
void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                      int b, int tag, int chartObject, int event, int c, int d, double time,
                      int e) {
  platform::debug_chart_call(machine, chart, instance, a, b, tag, chartObject, event, c, d, time, e);
}
double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int dataNumber, double value) {
  // The caller gets the library's answer, which need not equal the `value` passed in.
  return platform::debug_observe_data_value(machine, chart, instance, dataNumber, value);
}
void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                   std::uint32_t instance) {
  platform::debug_check_state_consistency(machine, chart, instance);
}
void debug_symbol_scope_push(int a, unsigned symbolCount, unsigned capacity,
                             const char* const* names, std::int32_t* indexMap) {
  // `indexMap` is not const, so the library may write to the caller's array; it must stay writable
  // for the call.
  platform::debug_symbol_scope_push(a, symbolCount, capacity, names, indexMap);
}
// The call carries no scope, chart or instance number, so its place follows from the order of
// calls, not from an argument.
void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn) {
  platform::debug_symbol_add(address, index, marshalOut, marshalIn);
}
void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut) {
  platform::debug_symbol_add_read_only(address, index, marshalOut);
}
// The binding keeps no count of open scopes. A caller that leaves early after a push has to make
// the matching pop itself.
void debug_symbol_scope_pop() { platform::debug_symbol_scope_pop(); }
int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int a, int b, int c, int d, int value) {
  return platform::debug_cover_script_decision(machine, chart, instance, a, b, c, d, value);
}
void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                       int event, int line, double time, int b) {
  platform::debug_script_line(machine, chart, instance, a, event, line, time, b);
}
double debug_integer_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                           const char* name, double value) {
  // Nothing is rounded or compared on this side; the double returned is the library's.
  return platform::debug_integer_check(machine, chart, instance, name, value);
}
int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             const char* name, int index, int low, int high, int dimension,
                             int a) {
  // No comparison happens here: index 5 with bounds 1 and 4 is forwarded just like index 3, and
  // the int returned is whatever the library answers.
  return platform::debug_array_bounds_check(machine, chart, instance, name, index, low, high,
                                            dimension, a);
}
}  // namespace bound

}  // namespace host
