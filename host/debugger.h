// The Stateflow debugger run-time's operations, as the module calls them.
//
// Every operation may be called while nothing is being debugged and then only returns its
// pass-through value. The operations that a chart step calls on every step test
// `debug_observing` inline first, and the index checks of its solver (on every array access)
// `debug_checking`, so that they cost a load and a branch while the binding says that nobody
// wants them; the binding's own definitions sit in namespace `bound` and are reached only when
// somebody does.
#pragma once

#include <cstdint>

#include "host/matrix.h"
#include "host/simblock.h"

namespace host {

// Marshalling callbacks: a datum's value to a new array, and an array (consumed) back into
// the datum's storage.
using MarshalOut = mxArray* (*)(void* instance, void* address);
using MarshalIn = void (*)(void* instance, mxArray* value, const char* name, void* destination);

// --- machine
std::uint32_t debug_machine_register(const char* machineName, const char* targetName, int a,
                                     int chartCount, int b, int c, int d);
void debug_machine_set_event_base(std::uint32_t machine, int a, int b);
void debug_machine_set_data_base(std::uint32_t machine, int a);
void debug_machine_terminate();
// The debugger's command family: 1 when it took the call.
int debug_api_dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// --- chart and instance registration
// 0 when the chart is new to the debugger; fills the chart and instance numbers.
int debug_chart_instance_register(std::uint32_t machine, std::uint32_t chartFileNumber, int a,
                                  int b, int dataCount, int c, int d, int e, int f, int g,
                                  std::uint32_t* chartNumber, std::uint32_t* instanceNumber,
                                  const char* path, SimBlock* block);
void debug_instance_reset(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance);
void debug_chart_set_info_a(std::uint32_t machine, std::uint32_t chart, int a);
void debug_chart_set_info_b(std::uint32_t machine, std::uint32_t chart, int a, int b, int c);
void debug_chart_describe_data(std::uint32_t machine, std::uint32_t chart, int dataNumber,
                               int scope, int inputFlag, int outputFlag, const char* name);
void debug_chart_set_info_pair(std::uint32_t machine, std::uint32_t chart, int a, int b, int c);
void debug_chart_set_info_list(std::uint32_t machine, std::uint32_t chart, int a);
void debug_chart_set_info_c(std::uint32_t machine, std::uint32_t chart, int a);
void debug_cover_init_chart(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int a, int b, int c, int d);
void debug_cover_init_state(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int a, int b, int c, int d, int e, int f, int g, int h);
void debug_cover_init_transition(std::uint32_t machine, std::uint32_t chart,
                                 std::uint32_t instance, int a, int b, int c, int d, int e, int f);
void debug_cover_init_script(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                             int k);
void debug_cover_init_script_function(std::uint32_t machine, std::uint32_t chart,
                                      std::uint32_t instance, int a, int b, const char* name,
                                      int startOffset, int c, int endOffset);
void debug_cover_init_script_if(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int a, int b, int c, int offset1,
                                int offset2, int offset3, int offset4);
void debug_instance_set_script_info(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, int a, int b, int c, int d, int e);
void debug_chart_set_transition_info(std::uint32_t machine, std::uint32_t chart, int a, int b,
                                     int c, int d, int e, int f, int g, int h, int i, int j, int k,
                                     int l, int m);
void debug_data_set_compiled_info(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, int dataNumber, int a, int dimCount,
                                  const std::uint32_t* dims, int b, int c, int d, double bias,
                                  double slope, int e, int f, MarshalOut marshalOut,
                                  MarshalIn marshalIn);
void debug_data_set_address(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int dataNumber, void* address, void* none);

// --- the operations of a chart step; the binding defines these
namespace bound {
void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                      int b, int tag, int chartObject, int event, int c, int d, double time, int e);
double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int dataNumber, double value);
void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                   std::uint32_t instance);
void debug_symbol_scope_push(int a, unsigned symbolCount, unsigned capacity,
                             const char* const* names, std::int32_t* indexMap);
void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn);
void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut);
void debug_symbol_scope_pop();
int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int a, int b, int c, int d, int value);
void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                       int event, int line, double time, int b);
double debug_integer_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                           const char* name, double value);
int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             const char* name, int index, int low, int high, int dimension,
                             int a);
}  // namespace bound

// True while the debugger wants to see the step operations (something records or is
// debugged). Defined by the binding; a binding that cannot tell keeps it true.
extern bool debug_observing;
// True while it also wants the index checks of every array access: something records the
// operations or an instance is debugged (what only counts script lines and decisions needs no
// check). Never true while debug_observing is false. Defined by the binding; a binding that
// cannot tell keeps it true.
extern bool debug_checking;

inline void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int a, int b, int tag, int chartObject, int event, int c, int d,
                             double time, int e) {
  if (debug_observing)
    bound::debug_chart_call(machine, chart, instance, a, b, tag, chartObject, event, c, d, time, e);
}
inline double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                       std::uint32_t instance, int dataNumber, double value) {
  return debug_observing ? bound::debug_observe_data_value(machine, chart, instance, dataNumber, value)
                         : value;
}
inline void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                          std::uint32_t instance) {
  if (debug_observing) bound::debug_check_state_consistency(machine, chart, instance);
}
inline void debug_symbol_scope_push(int a, unsigned symbolCount, unsigned capacity,
                                    const char* const* names, std::int32_t* indexMap) {
  if (debug_observing) bound::debug_symbol_scope_push(a, symbolCount, capacity, names, indexMap);
}
inline void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn) {
  if (debug_observing) bound::debug_symbol_add(address, index, marshalOut, marshalIn);
}
inline void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut) {
  if (debug_observing) bound::debug_symbol_add_read_only(address, index, marshalOut);
}
inline void debug_symbol_scope_pop() {
  if (debug_observing) bound::debug_symbol_scope_pop();
}
inline int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart,
                                       std::uint32_t instance, int a, int b, int c, int d,
                                       int value) {
  return debug_observing
             ? bound::debug_cover_script_decision(machine, chart, instance, a, b, c, d, value)
             : value;
}
inline void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                              int a, int event, int line, double time, int b) {
  if (debug_observing) bound::debug_script_line(machine, chart, instance, a, event, line, time, b);
}
inline double debug_integer_check(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, const char* name, double value) {
  return debug_checking ? bound::debug_integer_check(machine, chart, instance, name, value)
                        : value;
}
inline int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, const char* name, int index, int low,
                                    int high, int dimension, int a) {
  return debug_checking ? bound::debug_array_bounds_check(machine, chart, instance, name, index,
                                                          low, high, dimension, a)
                        : index;
}

}  // namespace host
