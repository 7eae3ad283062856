// Bounded text helpers of the bridge: formatting and appending into fixed buffers.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace quarvelin {

// Formats into `buffer` (size bytes in all), always terminated, cut to fit.
void formatInto(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void formatIntoV(char* buffer, std::size_t size, const char* format, std::va_list arguments);
// Appends the formatted text after what `buffer` already holds, cut to the room left.
void appendFormatted(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Copies at most size - 1 bytes of `text` and terminates the copy.
void copyBounded(char* buffer, std::size_t size, const char* text);

}  // namespace quarvelin
