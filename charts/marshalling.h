// The marshalling callbacks through which the debugger reads and writes chart data and body
// locals: one pair per value shape, all real double.
#pragma once

#include "charts/chart_framework.h"
#include "host/matrix.h"

namespace quarvelin {

// A new real double array holding a copy of the value of `shape` at `address`; the caller
// (the debugger) owns it.
host::mxArray* marshalOutShape(Shape shape, const void* address);
// Imports `value` (consumed, also when the import fails) strictly as `shape` under `name` and
// writes it to `destination`; a failed import leaves the destination unchanged.
void marshalInShape(Shape shape, host::mxArray* value, const char* name, void* destination);

// Each chart's own callbacks: distinct functions per chart (ChartTag) and shape.
template <int ChartTag, Shape S>
host::mxArray* marshalOut(void* /*instance*/, void* address) {
  return marshalOutShape(S, address);
}
template <int ChartTag, Shape S>
void marshalIn(void* /*instance*/, host::mxArray* value, const char* name, void* destination) {
  marshalInShape(S, value, name, destination);
}

}  // namespace quarvelin
