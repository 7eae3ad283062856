// The server's plug-in (quarvelin_serve.so) loaded from the tool's own folder when `serve` runs.
#pragma once

#include <string>

#include "server/serve_plugin.h"

namespace cli {

// The plug-in's entry, loaded once (the plug-in stays loaded); null and `error` set (the file
// and the loader's reason) when it cannot be loaded.
server::ServeEntry loadServePlugin(std::string& error);

}  // namespace cli
