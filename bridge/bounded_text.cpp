// Bounded text helpers of the bridge: every formatting goes through the host's utVSNprintf.
#include "bridge/bounded_text.h"

#include <cstring>

#include "host/matrix.h"

namespace quarvelin {

// These helpers keep text inside fixed buffers whose size counts the terminator. Both variadic
// forms pass their arguments here, where the terminators written before and after the host call
// leave a valid string whatever that call does.
void formatIntoV(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
  if (size == 0) return;
  buffer[0] = '\0';
  host::utVSNprintf(buffer, size, format, arguments);
  buffer[size - 1] = '\0';
}

void formatInto(char* buffer, std::size_t size, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  formatIntoV(buffer, size, format, arguments);
  va_end(arguments);
}

void appendFormatted(char* buffer, std::size_t size, const char* format, ...) {
  std::size_t used = std::strlen(buffer);
  // With no room beyond the terminator, the existing text stays untouched; 7 characters in an
  // 8-byte buffer already stop here.
  if (used + 1 >= size) return;
  std::va_list arguments;
  va_start(arguments, format);
  formatIntoV(buffer + used, size - used, format, arguments);
  va_end(arguments);
}

void copyBounded(char* buffer, std::size_t size, const char* text) {
  if (size == 0) return;
  std::size_t length = text ? std::strlen(text) : 0;
  if (length > size - 1) length = size - 1;
  if (length > 0) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

}  // namespace quarvelin
