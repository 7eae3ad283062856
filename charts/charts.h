// What the two charts offer the rest of the module: their method dispatchers and their build
// metadata.
#pragma once

#include <cstdint>

#include "host/simblock.h"

namespace quarvelin {

// The chart's method dispatcher: set-up (111), start (117) and parameter update (118); any other
// method raises. `data` is not used.
void c2_Quarvelin_method_dispatcher(host::SimBlock* block, std::int32_t method, void* data);
void c3_Quarvelin_method_dispatcher(host::SimBlock* block, std::int32_t method, void* data);

// The chart's four check-sum values into the first four elements of a real double matrix.
void c2_Quarvelin_chartCheckSum(host::mxArray* matrix);
void c3_Quarvelin_chartCheckSum(host::mxArray* matrix);
// New arrays, owned by the caller.
host::mxArray* c2_Quarvelin_autoinheritanceInfo();
host::mxArray* c3_Quarvelin_autoinheritanceInfo();
host::mxArray* c2_Quarvelin_resolvedFunctionsInfo();
host::mxArray* c3_Quarvelin_resolvedFunctionsInfo();

// Module-wide simulation time of the block whose chart last ran initialize, enable, disable
// or a step.
extern double chartTime;

// Module-wide chart state as at load.
void resetChartsForLoad();

}  // namespace quarvelin
