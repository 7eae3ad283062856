// The Stateflow debugger run-time's C entries, as the platform binding imports them from the
// debugger library (its file name is set once, in the build, where its import library is
// made from imports/debugger.def.in). Each entry has the seam's name and arguments.
#pragma once

#include <cstdint>

#include "host/debugger.h"

namespace host::platform {

extern "C" {

// --- machine
std::uint32_t debug_machine_register(const char* machineName, const char* targetName, int a,
                                     int chartCount, int b, int c, int d);
// With C linkage the linker symbol holds neither the namespace nor the parameter types. A
// declaration that disagrees with the library therefore still links, and the arguments are misread
// at run time. The namespace serves the C++ side: it keeps these names apart from the seam's
// functions of the same name in `host`.
void debug_machine_set_event_base(std::uint32_t machine, int a, int b);
void debug_machine_set_data_base(std::uint32_t machine, int a);
// `(void)` is the C spelling of an empty parameter list; in C++ it means the same as `()`.
void debug_machine_terminate(void);
// `mxArray` needs no qualifier because `platform` is nested in `host`. The two array parameters
// are really pointers, so their lengths travel separately in `nlhs` and `nrhs`.
int debug_api_dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// --- chart and instance registration
int debug_chart_instance_register(std::uint32_t machine, std::uint32_t chartFileNumber, int a,
                                  int b, int dataCount, int c, int d, int e, int f, int g,
                                  std::uint32_t* chartNumber, std::uint32_t* instanceNumber,
                                  const char* path, SimBlock* block);
// An entry declared here but absent from the import library compiles, and fails at link time once
// something calls it. A new entry therefore needs its line in the import definition as well as its
// forwarder.
void debug_instance_reset(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance);
void debug_chart_set_info_a(std::uint32_t machine, std::uint32_t chart, int a);
void debug_chart_set_info_b(std::uint32_t machine, std::uint32_t chart, int a, int b, int c);
void debug_chart_describe_data(std::uint32_t machine, std::uint32_t chart, int dataNumber,
                               int scope, int inputFlag, int outputFlag, const char* name);
// C linkage rules out overloads, so two entries cannot share a name and differ by arguments; calls
// with equal parameter lists, such as this one and `debug_chart_set_info_b`, are told apart by
// name.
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
// `dims` points to unsigned 32-bit values, while `dimCount` is a signed int; an array of another
// element width, such as `mwSize` in a 64-bit build, would have to be converted before the call.
void debug_data_set_compiled_info(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, int dataNumber, int a, int dimCount,
                                  const std::uint32_t* dims, int b, int c, int d, double bias,
                                  double slope, int e, int f, MarshalOut marshalOut,
                                  MarshalIn marshalIn);
void debug_data_set_address(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int dataNumber, void* address, void* none);

// --- the operations of a chart step
void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                      int b, int tag, int chartObject, int event, int c, int d, double time, int e);
// The return type is not checked by the linker either. Declared as an int, this entry would still
// link, but the caller would look for the result in the wrong register.
double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int dataNumber, double value);
void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                   std::uint32_t instance);
// `names` is const at both levels, so neither the pointers nor the texts may be changed through
// it. `indexMap` has no const and can carry values back.
void debug_symbol_scope_push(int a, unsigned symbolCount, unsigned capacity,
                             const char* const* names, std::int32_t* indexMap);
void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn);
// Takes a `MarshalOut` but no `MarshalIn`, unlike `debug_symbol_add`, so the call supplies nothing
// for converting a value back in.
void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut);
void debug_symbol_scope_pop(void);
int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int a, int b, int c, int d, int value);
// The double makes the argument widths uneven. In a 32-bit cdecl build the six 4-byte arguments
// before `time` fill offsets 0 to 23, `time` takes 24 to 31 and `b` starts at 32; declaring `time`
// as an int would move `b` to 28.
void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance, int a,
                       int event, int line, double time, int b);
double debug_integer_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                           const char* name, double value);
// `index`, `low`, `high` and `dimension` are all ints, so their order here is the sole record of
// which is which.
int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             const char* name, int index, int low, int high, int dimension,
                             int a);

}  // extern "C"

}  // namespace host::platform
