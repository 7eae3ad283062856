// The tool's JSON reader on one object of many keys: its time per key stays flat as the object
// grows (the duplicate-key check is hashed), where a check against every earlier key grows
// with the object.
#include <string>

#include "bench/benchmarks.h"
#include "simulator/json.h"

namespace bench {

void BM_json_object_keys(benchmark::State& state) {
  const long keys = state.range(0);
  std::string text = "{";
  for (long k = 0; k < keys; ++k) text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":1";
  text += "}";
  for (auto _ : state) {
    auto value = simulator::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * keys);
}

}  // namespace bench
