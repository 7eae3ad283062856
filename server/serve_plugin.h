// The plug-in form of the server: the file the tool loads for `quarvelin serve` and its entry.
#pragma once

#include <string>

#include "server/http_server.h"

namespace server {

// The plug-in's file, in the tool's own folder.
inline constexpr const char* kServePluginFile = "quarvelin_serve.so";
// The name of its entry, of type ServeEntry.
inline constexpr const char* kServeEntryName = "quarvelin_serve_entry";

// Checks the options (optionsProblem) and serves them (serve): answers serve's status, or 2
// with `problem` set when the options cannot be served.
using ServeEntry = int (*)(const ServeOptions& options, std::string& problem);

}  // namespace server
