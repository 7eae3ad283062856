// What lies between the blocks, from the options of a run to the closed loop's connection.
#include "simulator/run_options.h"

namespace simulator {

BetweenBlocks BetweenOptions::connection(double startTime) const {
  BetweenBlocks between;
  between.limitF12 = f12Limit.has_value();
  between.f12Limit = f12Limit.value_or(0);
  between.limitM23 = m23Limit.has_value();
  between.m23Limit = m23Limit.value_or(0);
  if (noise) between.noise = MeasurementNoise(*noise, noisePeriod, seed, startTime);
  return between;
}

}  // namespace simulator
