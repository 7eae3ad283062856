// The server's plug-in loaded on demand: found beside the running binary (/proc/self/exe).
#ifdef QUARVELIN_HAS_SERVER
#include "tools/quarvelin/serve_plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace cli {

// Finds the plug-in in the folder of the running binary, opens it and looks up its entry function
// by name; each failure fills `error` and answers null.
server::ServeEntry loadServePlugin(std::string& error) {
  std::error_code failed;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    error = "cannot find the tool's own folder (/proc/self/exe): " + failed.message();
    return nullptr;
  }
  const std::string file = (self.parent_path() / server::kServePluginFile).string();
  // RTLD_NOW resolves undefined symbols during loading, so a missing one fails here and not in the
  // middle of a request.
  void* plugin = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    const char* why = ::dlerror();
    // the loader's reason names the file
    error = std::string("cannot load the server's plug-in: ") + (why ? why : file.c_str());
    return nullptr;
  }
  void* entry = ::dlsym(plugin, server::kServeEntryName);
  if (entry == nullptr) {
    error = "the server's plug-in " + file + " has no entry " + server::kServeEntryName;
    ::dlclose(plugin);
    return nullptr;
  }
  // The plug-in stays open, because the returned pointer leads into its code.
  return reinterpret_cast<server::ServeEntry>(entry);
}

}  // namespace cli
#endif
