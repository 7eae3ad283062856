// The plug-in's entry: the options checked, then served, in the plug-in that holds the server.
#include "server/serve_plugin.h"

#include <type_traits>

extern "C" int quarvelin_serve_entry(const server::ServeOptions& options, std::string& problem) {
  problem = server::optionsProblem(options);
  if (!problem.empty()) return 2;
  return server::serve(options);
}

// The entry has the plug-in's type.
static_assert(std::is_same_v<decltype(&quarvelin_serve_entry), server::ServeEntry>);
