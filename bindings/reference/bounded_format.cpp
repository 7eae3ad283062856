// Bounded formatting: utVSNprintf, which always terminates what it writes within the buffer.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "host/matrix.h"

namespace host {

int utVSNprintf(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  if (buffer == nullptr || size == 0) return std::vsnprintf(nullptr, 0, format, arguments);
  int written = std::vsnprintf(buffer, size, format, arguments);
  if (written < 0) {
    buffer[0] = '\0';
  } else if (static_cast<std::size_t>(written) >= size) {
    buffer[size - 1] = '\0';
  }
  return written;
}

}  // namespace host
