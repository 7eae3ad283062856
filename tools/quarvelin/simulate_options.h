// The options of `quarvelin simulate`: what the run is asked to do, read and checked before any
// simulation starts.
#pragma once

#include <string>
#include <vector>

#include "simulator/simulate_settings.h"

namespace cli {

// Reads and checks the options; throws UsageError naming the first thing wrong. Reads the
// --params, --trajectory and --load-state files.
simulator::SimulateSettings readSimulateSettings(const std::vector<std::string>& args, bool& help);

}  // namespace cli
