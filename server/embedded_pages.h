// The pages and files that GET answers: compiled into the binary from a fixed table of URL
// paths (server/CMakeLists.txt), so that no request path is ever mapped onto a file path.
#pragma once

#include <cstddef>
#include <string_view>

namespace server {

struct EmbeddedPage {
  const char* path;         // the URL path, exactly as requested ("/", "/app.js")
  const char* contentType;
  const unsigned char* data;
  std::size_t size;
};

// The page served at `path`, or null.
const EmbeddedPage* embeddedPage(std::string_view path);

}  // namespace server
