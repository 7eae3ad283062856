// Text conversion between UTF-8 and the 16-bit character codes of char arrays: mxCreateString,
// mxCreateStringFromNChars, mxGetString and mxArrayToString.
//
// UTF-8 in: a byte that does not start a valid sequence stands for the code of its own value
// (so 8-bit data round-trip). UTF-8 out: a surrogate pair is one character, a lone surrogate
// becomes U+FFFD; texts are cut on whole characters only.
#include <cstring>
#include <string>

#include "bindings/reference/array_store.h"

namespace {

using host::mwSize;
using host::mxArray;
using host::mxChar;

// Decodes one UTF-8 sequence at `bytes[0..n)`; answers its length (0 when not valid).
std::size_t decodeOne(const unsigned char* bytes, std::size_t n, char32_t& code) {
  unsigned char lead = bytes[0];
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (length > n) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  // overlong forms, surrogates and codes beyond U+10FFFF are not valid UTF-8
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  code = value;
  return length;
}

std::u16string decodeUtf8(const char* text, std::size_t n) {
  std::u16string codes;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    char32_t code;
    std::size_t length = decodeOne(bytes + i, n - i, code);
    if (length == 0) {
      code = bytes[i];
      length = 1;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      codes.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      codes.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      codes.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return codes;
}

// Appends the UTF-8 form of one character to `out`.
void encodeOne(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The characters of a char array in storage (column-major) order, each as its UTF-8 bytes.
template <class Visit>
void forEachCharacter(const mxArray* array, Visit&& visit) {
  const auto* codes = reinterpret_cast<const mxChar*>(array->real.data());
  std::size_t count = refhost::detail::elementCount(array);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t code = static_cast<char16_t>(codes[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count &&
        static_cast<char16_t>(codes[i + 1]) >= 0xDC00 &&
        static_cast<char16_t>(codes[i + 1]) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(codes[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    bytes.clear();
    encodeOne(code, bytes);
    if (!visit(bytes)) return;
  }
}

mxArray* charRow(const std::u16string& codes) {
  const mwSize dims[2] = {1, codes.size()};
  mxArray* array = host::mxCreateCharArray(2, dims);
  if (!codes.empty()) std::memcpy(array->real.data(), codes.data(), codes.size() * sizeof(char16_t));
  return array;
}

}  // namespace

namespace host {

mxArray* mxCreateString(const char* text) {
  if (text == nullptr) text = "";
  return charRow(decodeUtf8(text, std::strlen(text)));
}

mxArray* mxCreateStringFromNChars(const char* text, mwSize n) {
  if (text == nullptr) n = 0;
  return charRow(decodeUtf8(text, n));
}

int mxGetString(const mxArray* array, char* buffer, mwSize length) {
  if (buffer == nullptr || length == 0) return 1;
  buffer[0] = '\0';
  if (!mxIsChar(array)) return 1;
  std::size_t used = 0;
  bool cut = false;
  forEachCharacter(refhost::detail::seen(array), [&](const std::string& bytes) {
    if (used + bytes.size() + 1 > length) {
      cut = true;
      return false;
    }
    std::memcpy(buffer + used, bytes.data(), bytes.size());
    used += bytes.size();
    return true;
  });
  buffer[used] = '\0';
  return cut ? 1 : 0;
}

char* mxArrayToString(const mxArray* array) {
  if (!mxIsChar(array)) return nullptr;
  std::string text;
  forEachCharacter(refhost::detail::seen(array), [&](const std::string& bytes) {
    text += bytes;
    return true;
  });
  auto* copy = static_cast<char*>(mxMalloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace host
