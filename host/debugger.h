// The Stateflow debugger run-time's operations, as the module calls them.
//
// Every operation may be called while nothing is being debugged and then only returns its
// pass-through value. The operations that a chart step calls on every step test a flag inline
// first (`debug_tracing`; the script decisions `debug_observing`, which also counts them), and
// the index checks of its solver (on every array access) `debug_checking`, so that they cost a
// load and a branch while the binding says that nobody wants them; the binding's own
// definitions sit in namespace `bound` and are reached only when somebody does.
//
// Each parameter is named for what the debugger run-time takes it for; most are counts and
// numbers of chart objects that a MATLAB Function chart passes as 0 or 1 (the values are where
// the module calls: charts/debugger_registration.cpp and the charts' steps). Every operation
// is also an entry of the seam's one list of services (service_list.inc).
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
std::uint32_t debug_machine_register(const char* machineName, const char* targetName, int isLibrary,
                                     int chartCount, int eventCount, int dataCount,
                                     int exportedFunctionCount);
void debug_machine_set_event_base(std::uint32_t machine, int eventBase, int localEventBase);
void debug_machine_set_data_base(std::uint32_t machine, int dataBase);
void debug_machine_terminate();
// The debugger's command family: 1 when it took the call.
int debug_api_dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// --- chart and instance registration
// 0 when the chart is new to the debugger; fills the chart and instance numbers.
int debug_chart_instance_register(std::uint32_t machine, std::uint32_t chartFileNumber,
                                  int stateCount, int transitionCount, int dataCount,
                                  int eventCount, int junctionCount, int functionCount,
                                  int truthTableCount, int atomicSubchartCount,
                                  std::uint32_t* chartNumber, std::uint32_t* instanceNumber,
                                  const char* path, SimBlock* block);
void debug_instance_reset(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance);
void debug_chart_set_info_a(std::uint32_t machine, std::uint32_t chart, int isMatlabFunction);
void debug_chart_set_info_b(std::uint32_t machine, std::uint32_t chart, int exportsFunctions,
                            int executesAtInitialization, int superStepping);
void debug_chart_describe_data(std::uint32_t machine, std::uint32_t chart, int dataNumber,
                               int scope, int inputFlag, int outputFlag, const char* name);
void debug_chart_set_info_pair(std::uint32_t machine, std::uint32_t chart, int sourceNumber,
                               int destinationNumber, int linkKind);
void debug_chart_set_info_list(std::uint32_t machine, std::uint32_t chart, int listLength);
void debug_chart_set_info_c(std::uint32_t machine, std::uint32_t chart, int substateCount);
void debug_cover_init_chart(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int substateCount, int decisionCount, int conditionCount,
                            int mcdcCount);
void debug_cover_init_state(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int stateNumber, int substateCount, int decisionCount,
                            int conditionCount, int entryCount, int duringCount, int exitCount,
                            int onEventCount);
void debug_cover_init_transition(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                 int transitionNumber, int triggerCount, int guardCount,
                                 int conditionCount, int actionCount, int mcdcCount);
void debug_cover_init_script(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int scriptNumber, int functionCount, int ifCount, int conditionCount,
                             int mcdcCount, int switchCount, int forCount, int whileCount,
                             int saturationCount, int testObjectiveCount, int relationalCount);
void debug_cover_init_script_function(std::uint32_t machine, std::uint32_t chart,
                                      std::uint32_t instance, int scriptNumber, int functionNumber,
                                      const char* name, int startOffset, int bodyOffset,
                                      int endOffset);
void debug_cover_init_script_if(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                int scriptNumber, int decisionNumber, int ifNumber, int offset1,
                                int offset2, int offset3, int offset4);
void debug_instance_set_script_info(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, int scriptNumber, int functionNumber,
                                    int isExternal, int isMatlabFunction, int isTruthTable);
void debug_chart_set_transition_info(std::uint32_t machine, std::uint32_t chart,
                                     int transitionNumber, int sourceState, int destinationState,
                                     int triggerStart, int triggerEnd, int guardStart, int guardEnd,
                                     int isDefault, int conditionActionStart,
                                     int conditionActionEnd, int transitionActionStart,
                                     int transitionActionEnd, int isInner);
void debug_data_set_compiled_info(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, int dataNumber, int dataType,
                                  int dimCount, const std::uint32_t* dims, int isComplex,
                                  int isFixedPoint, int fixedExponent, double bias, double slope,
                                  int isSigned, int wordLength, MarshalOut marshalOut,
                                  MarshalIn marshalIn);
void debug_data_set_address(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                            int dataNumber, void* address, void* none);

// --- the operations of a chart step; the binding defines these
namespace bound {
void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                      int objectKind, int callDepth, int tag, int chartObject, int event,
                      int stateNumber, int transitionNumber, double time, int isScriptCall);
double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                std::uint32_t instance, int dataNumber, double value);
void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                   std::uint32_t instance);
void debug_symbol_scope_push(int scopeNumber, unsigned symbolCount, unsigned capacity,
                             const char* const* names, std::int32_t* indexMap);
void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn);
void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut);
void debug_symbol_scope_pop();
int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                                int decisionKind, int decisionNumber, int coverageEnabled,
                                int conditionNumber, int value);
void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                       int scriptNumber, int event, int line, double time, int stepKind);
double debug_integer_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                           const char* name, double value);
int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             const char* name, int index, int low, int high, int dimension,
                             int zeroBased);
}  // namespace bound

// True while the debugger wants to see anything of the steps: their script decisions at least
// (what only counts decisions wants nothing else). Defined by the binding; a binding that
// cannot tell keeps it true.
extern bool debug_observing;
// True while it wants every step operation, the script lines, the symbols and the data values
// too: something records the operations, collects coverage or is debugged. Never true while
// debug_observing is false. Defined by the binding; a binding that cannot tell keeps it true.
extern bool debug_tracing;
// True while it also wants the index checks of every array access: something records the
// operations or an instance is debugged (what only counts script lines and decisions needs no
// check). Never true while debug_tracing is false. Defined by the binding; a binding that
// cannot tell keeps it true.
extern bool debug_checking;

inline void debug_chart_call(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                             int objectKind, int callDepth, int tag, int chartObject, int event,
                             int stateNumber, int transitionNumber, double time, int isScriptCall) {
  if (debug_tracing)
    bound::debug_chart_call(machine, chart, instance, objectKind, callDepth, tag, chartObject,
                            event, stateNumber, transitionNumber, time, isScriptCall);
}
inline double debug_observe_data_value(std::uint32_t machine, std::uint32_t chart,
                                       std::uint32_t instance, int dataNumber, double value) {
  return debug_tracing ? bound::debug_observe_data_value(machine, chart, instance, dataNumber, value)
                         : value;
}
inline void debug_check_state_consistency(std::uint32_t machine, std::uint32_t chart,
                                          std::uint32_t instance) {
  if (debug_tracing) bound::debug_check_state_consistency(machine, chart, instance);
}
inline void debug_symbol_scope_push(int scopeNumber, unsigned symbolCount, unsigned capacity,
                                    const char* const* names, std::int32_t* indexMap) {
  if (debug_tracing)
    bound::debug_symbol_scope_push(scopeNumber, symbolCount, capacity, names, indexMap);
}
inline void debug_symbol_add(void* address, int index, MarshalOut marshalOut, MarshalIn marshalIn) {
  if (debug_tracing) bound::debug_symbol_add(address, index, marshalOut, marshalIn);
}
inline void debug_symbol_add_read_only(void* address, int index, MarshalOut marshalOut) {
  if (debug_tracing) bound::debug_symbol_add_read_only(address, index, marshalOut);
}
inline void debug_symbol_scope_pop() {
  if (debug_tracing) bound::debug_symbol_scope_pop();
}
inline int debug_cover_script_decision(std::uint32_t machine, std::uint32_t chart,
                                       std::uint32_t instance, int decisionKind, int decisionNumber,
                                       int coverageEnabled, int conditionNumber, int value) {
  return debug_observing ? bound::debug_cover_script_decision(
                               machine, chart, instance, decisionKind, decisionNumber,
                               coverageEnabled, conditionNumber, value)
                         : value;
}
inline void debug_script_line(std::uint32_t machine, std::uint32_t chart, std::uint32_t instance,
                              int scriptNumber, int event, int line, double time, int stepKind) {
  if (debug_tracing)
    bound::debug_script_line(machine, chart, instance, scriptNumber, event, line, time, stepKind);
}
inline double debug_integer_check(std::uint32_t machine, std::uint32_t chart,
                                  std::uint32_t instance, const char* name, double value) {
  return debug_checking ? bound::debug_integer_check(machine, chart, instance, name, value)
                        : value;
}
inline int debug_array_bounds_check(std::uint32_t machine, std::uint32_t chart,
                                    std::uint32_t instance, const char* name, int index, int low,
                                    int high, int dimension, int zeroBased) {
  return debug_checking ? bound::debug_array_bounds_check(machine, chart, instance, name, index,
                                                          low, high, dimension, zeroBased)
                        : index;
}

}  // namespace host
