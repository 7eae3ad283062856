// The two charts' instance records and constants records.
#pragma once

#include <cstdint>

#include "charts/chart_framework.h"
#include "charts/chart_ops.h"
#include "host/simblock.h"

namespace quarvelin {

// One block of chart c2_Quarvelin (the mechanism's equation of motion). Allocated zero-filled
// at start, owned by the block through its userData, freed at terminate.
struct c2_Quarvelin_ChartInstance {
  host::SimBlock* block;
  ChartOps ops;  // its address is the block's userData
  std::uint32_t debugChartNumber;
  std::uint32_t debugInstanceNumber;
  std::int32_t currentEvent;  // -1: no event
  std::uint8_t is_active_c2_Quarvelin;
  // workspace parameters, in storage order
  double g;
  double lS;
  double m2;
  double m3;
  double I3S3;
  double mii;
  double b;
};

// One block of chart c3_Quarvelin (the tracking controller).
struct c3_Quarvelin_ChartInstance {
  host::SimBlock* block;
  ChartOps ops;
  std::uint32_t debugChartNumber;
  std::uint32_t debugInstanceNumber;
  std::int32_t currentEvent;
  std::uint8_t is_active_c3_Quarvelin;
  double g;
  double l3;
  double lS;
  double m2;
  double m3;
  double I3S3;
  double mii;
  double b;
};

extern const ChartDescriptor c2_Quarvelin_descriptor;
extern const ChartDescriptor c3_Quarvelin_descriptor;

// The chart bodies: one step of each chart's MATLAB function.
void c2_Quarvelin_runChartBody(void* instance, double* const* inputs, double* const* outputs);
void c3_Quarvelin_runChartBody(void* instance, double* const* inputs, double* const* outputs);

}  // namespace quarvelin
