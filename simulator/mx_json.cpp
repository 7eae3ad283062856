// MATLAB values as JSON objects, both ways, written on the seam's array services only.
#include "simulator/mx_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace simulator {
namespace {

using host::mxArray;
using host::mxClassID;

// One row of the table that both directions share, so that a name written by classNameOf is read
// back by classIdOf as the same id.
struct ClassName {
  mxClassID id;
  const char* name;
};
// These are the classes that can be rebuilt. A value of another class is still written, under the
// host's name for it, but classIdOf refuses that name and arrayFromJson then fails.
constexpr ClassName kClassNames[] = {
    {host::mxCELL_CLASS, "cell"},     {host::mxSTRUCT_CLASS, "struct"},
    {host::mxLOGICAL_CLASS, "logical"}, {host::mxCHAR_CLASS, "char"},
    {host::mxDOUBLE_CLASS, "double"}, {host::mxSINGLE_CLASS, "single"},
    {host::mxINT8_CLASS, "int8"},     {host::mxUINT8_CLASS, "uint8"},
    {host::mxINT16_CLASS, "int16"},   {host::mxUINT16_CLASS, "uint16"},
    {host::mxINT32_CLASS, "int32"},   {host::mxUINT32_CLASS, "uint32"},
    {host::mxINT64_CLASS, "int64"},   {host::mxUINT64_CLASS, "uint64"},
};

const char* classNameOf(const mxArray* array) {
  mxClassID id = host::mxGetClassID(array);
  for (const auto& c : kClassNames)
    if (c.id == id) return c.name;
  // Outside the table the host's own name is used; the fallback covers a null or empty one, so the
  // caller can hand the result to appendString without a test.
  const char* name = host::mxGetClassName(array);
  return name && *name ? name : "unknown";
}

// Exact, case-sensitive match. `id` is written only when the answer is true; arrayFromJson passes
// an uninitialised one, so it must test the answer before using it.
bool classIdOf(const std::string& name, mxClassID& id) {
  for (const auto& c : kClassNames)
    if (name == c.name) {
      id = c.id;
      return true;
    }
  return false;
}

// std::to_chars prints the 8-bit types as numbers, where a stream would print them as characters.
template <typename T>
void appendInteger(std::string& out, T value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and its error code needs no test.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

// Element k of numeric storage `data` of class `id`, appended as JSON.
void appendElement(std::string& out, const void* data, mxClassID id, std::size_t elementSize,
                   std::size_t k) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  switch (id) {
    case host::mxDOUBLE_CLASS: json::appendNumber(out, static_cast<const double*>(data)[k]); break;
    case host::mxSINGLE_CLASS: json::appendNumber(out, static_cast<const float*>(data)[k]); break;
    case host::mxINT8_CLASS: appendInteger(out, static_cast<const std::int8_t*>(data)[k]); break;
    case host::mxUINT8_CLASS: appendInteger(out, static_cast<const std::uint8_t*>(data)[k]); break;
    case host::mxINT16_CLASS: appendInteger(out, static_cast<const std::int16_t*>(data)[k]); break;
    case host::mxUINT16_CLASS: appendInteger(out, static_cast<const std::uint16_t*>(data)[k]); break;
    case host::mxINT32_CLASS: appendInteger(out, static_cast<const std::int32_t*>(data)[k]); break;
    case host::mxUINT32_CLASS: appendInteger(out, static_cast<const std::uint32_t*>(data)[k]); break;
    case host::mxINT64_CLASS: appendInteger(out, static_cast<const std::int64_t*>(data)[k]); break;
    case host::mxUINT64_CLASS: appendInteger(out, static_cast<const std::uint64_t*>(data)[k]); break;
    case host::mxLOGICAL_CLASS: {
      // logical storage is one byte per element on every binding; read it bytewise anyway
      bool set = false;
      // Any nonzero byte makes the element 1, whatever elementSize is.
      for (std::size_t b = 0; b < elementSize; ++b) set = set || bytes[k * elementSize + b] != 0;
      out += set ? '1' : '0';
      break;
    }
    // A placeholder keeps the list at one entry per element, so positions still match the array's.
    default: out += "null"; break;
  }
}

void appendDataList(std::string& out, const void* data, mxClassID id, std::size_t elementSize,
                    std::size_t count) {
  out += '[';
  for (std::size_t k = 0; k < count; ++k) {
    if (k) out += ',';
    // Without storage the list still has `count` entries, all null; fillElements refuses such
    // entries, since null is not a number.
    if (data) appendElement(out, data, id, elementSize, k);
    else out += "null";
  }
  out += ']';
}

// UTF-16 (or the binding's bytes) from `begin` to `end` as UTF-8/WTF-8.
std::string unitsToText(const host::mxChar* begin, const host::mxChar* end) {
  std::string out;
  if constexpr (sizeof(host::mxChar) == 1) {
    out.assign(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(end));
  } else {
    for (const host::mxChar* p = begin; p < end; ++p) {
      // Going through 16 unsigned bits keeps a unit at 0xFFFF or below even if the binding's
      // character type is signed or wider.
      std::uint32_t unit = static_cast<std::uint16_t>(*p);
      // A high surrogate joins the low one after it, and the test of p + 1 keeps the look-ahead
      // inside the range. For 0xD83D 0xDE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit < 0xDC00 && p + 1 < end &&
          static_cast<std::uint16_t>(p[1]) >= 0xDC00 && static_cast<std::uint16_t>(p[1]) < 0xE000) {
        json::appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) +
                                 (static_cast<std::uint16_t>(p[1]) - 0xDC00));
        // The low half has been used; the loop's own step then moves past the pair.
        ++p;
      } else {
        // A surrogate without its partner also comes here and is kept as its own code point, so no
        // unit is lost.
        json::appendCodePoint(out, unit);
      }
    }
  }
  return out;
}

// UTF-8/WTF-8 text as the binding's character units; false for a malformed sequence.
bool textToUnits(const std::string& text, std::vector<host::mxChar>& units) {
  units.clear();
  if constexpr (sizeof(host::mxChar) == 1) {
    units.assign(text.begin(), text.end());
    return true;
  } else {
    for (std::size_t i = 0; i < text.size();) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      // The lead byte tells how many continuation bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4
      // is 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte such as 0x80, or 0xF8
      // and above, gives -1.
      int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
      // The last byte of the sequence must lie inside the text, or the loop below would read past
      // it: a final 0xC3 with nothing after it is refused. For a one-byte character the added 1
      // makes the test pass.
      if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0)) return false;
      // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
      // bytes. For E2 82 AC this starts at 2, then becomes 0x82 and finally 0x20AC.
      std::uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
      for (int k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
      }
      i += extra + 1;
      // The inverse of the joining in unitsToText: 0x1F600 less 0x10000 is 0xF600, which splits
      // into 0xD800 + 0x3D and 0xDC00 + 0x200.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<host::mxChar>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<host::mxChar>(0xDC00 + (cp & 0x3FF)));
      } else {
        // A surrogate written as three WTF-8 bytes returns here to the single unit it came from.
        units.push_back(static_cast<host::mxChar>(cp));
      }
    }
    return true;
  }
}

// Writes the key and every dimension, without a comma on either side; the caller places those.
void appendSize(std::string& out, const mxArray* array) {
  host::mwSize ndim = host::mxGetNumberOfDimensions(array);
  const host::mwSize* dims = host::mxGetDimensions(array);
  out += "\"size\":[";
  for (host::mwSize d = 0; d < ndim; ++d) {
    if (d) out += ',';
    appendInteger(out, static_cast<std::uint64_t>(dims[d]));
  }
  out += ']';
}

}  // namespace

// For a 2-by-3 array with the rows "abc" and "def" this gives "adbecf", the order in which
// arrayFromJson copies the text back.
std::string charArrayText(const mxArray* array) {
  const auto* chars = static_cast<const host::mxChar*>(host::mxGetData(array));
  std::size_t count = host::mxGetNumberOfElements(array);
  if (!chars) return "";
  return unitsToText(chars, chars + count);
}

std::vector<std::string> charArrayRows(const mxArray* array) {
  // row r holds the elements r, r + m, r + 2m, ... of the column-major storage
  std::size_t rows = host::mxGetM(array);
  std::size_t columns = host::mxGetN(array);
  const auto* chars = static_cast<const host::mxChar*>(host::mxGetData(array));
  std::vector<std::string> out;
  std::vector<host::mxChar> row(columns);
  // An array without storage gives no rows at all, while one with rows but no columns gives an
  // empty string per row.
  for (std::size_t r = 0; r < rows && chars; ++r) {
    // For the second row of a 2-by-3 array this picks elements 1, 3 and 5. The row is gathered
    // before it is decoded, so that a surrogate pair lying along it is joined although its halves
    // are apart in storage.
    for (std::size_t c = 0; c < columns; ++c) row[c] = chars[r + c * rows];
    out.push_back(unitsToText(row.data(), row.data() + columns));
  }
  return out;
}

mxArray* charRowFromText(const std::string& text) {
  std::vector<host::mxChar> units;
  if (!textToUnits(text, units)) return host::mxCreateStringFromNChars(text.data(), text.size());
  // The length counts character units, not bytes: with 16-bit units a two-byte character such as
  // C3 A9 makes a 1-by-1 array.
  const host::mwSize dims[2] = {1, static_cast<host::mwSize>(units.size())};
  mxArray* row = host::mxCreateCharArray(2, dims);
  // An empty text leaves a 1-by-0 array, for which there is nothing to copy and either pointer may
  // be null.
  if (!units.empty())
    std::memcpy(host::mxGetData(row), units.data(), units.size() * sizeof(host::mxChar));
  return row;
}

// Works recursively: struct fields and cells are appended by the same function to the same string,
// so nested values need no strings of their own. The keys written here are the ones arrayFromJson
// looks up, so a change to one needs the same change in the other.
void appendArrayJson(std::string& out, const mxArray* array) {
  // A struct field or cell that was never set arrives here as null; arrayFromJson leaves the place
  // of such a null unset again.
  if (!array) {
    out += "null";
    return;
  }
  mxClassID id = host::mxGetClassID(array);
  std::size_t count = host::mxGetNumberOfElements(array);
  out += "{\"class\":";
  json::appendString(out, classNameOf(array));
  out += ',';
  appendSize(out, array);
  // Written only when it holds; arrayFromJson refuses a value that carries it.
  if (host::mxIsSparse(array)) out += ",\"sparse\":true";

  if (id == host::mxCHAR_CLASS) {
    out += ",\"text\":";
    json::appendString(out, charArrayText(array));
    // With a single row the list would only repeat the text. It is for readers of the output:
    // arrayFromJson rebuilds from "text" and "size" alone.
    if (host::mxGetM(array) > 1) {
      out += ",\"rows\":[";
      bool first = true;
      for (const std::string& row : charArrayRows(array)) {
        if (!first) out += ',';
        first = false;
        json::appendString(out, row);
      }
      out += ']';
    }
  } else if (id == host::mxSTRUCT_CLASS) {
    int fields = host::mxGetNumberOfFields(array);
    // The names are listed apart from the elements, so that a struct array without elements keeps
    // its fields and their order.
    out += ",\"fields\":[";
    for (int f = 0; f < fields; ++f) {
      if (f) out += ',';
      json::appendString(out, host::mxGetFieldNameByNumber(array, f));
    }
    out += "],\"elements\":[";
    for (std::size_t k = 0; k < count; ++k) {
      if (k) out += ',';
      out += '{';
      for (int f = 0; f < fields; ++f) {
        if (f) out += ',';
        json::appendString(out, host::mxGetFieldNameByNumber(array, f));
        out += ':';
        appendArrayJson(out, host::mxGetFieldByNumber(array, k, f));
      }
      out += '}';
    }
    out += ']';
  } else if (id == host::mxCELL_CLASS) {
    out += ",\"cells\":[";
    for (std::size_t k = 0; k < count; ++k) {
      if (k) out += ',';
      appendArrayJson(out, host::mxGetCell(array, k));
    }
    out += ']';
  } else if (host::mxIsNumeric(array) || id == host::mxLOGICAL_CLASS) {
    std::size_t elementSize = host::mxGetElementSize(array);
    out += ",\"data\":";
    appendDataList(out, host::mxGetData(array), id, elementSize, count);
    // The imaginary parts form a second list, parallel to "data" and of the same length and class.
    if (host::mxIsComplex(array)) {
      out += ",\"imag\":";
      appendDataList(out, host::mxGetImagData(array), id, elementSize, count);
    }
  }
  // A value that fits none of the branches, such as a function handle, ends with its class and
  // size only.
  out += '}';
}

std::string arrayToJson(const mxArray* array) {
  std::string out;
  appendArrayJson(out, array);
  return out;
}

namespace {

// Reads element values of class `id` from a JSON list into `data`.
bool fillElements(const json::Value& list, mxClassID id, void* data, std::size_t count,
                  const char* key, std::string& error) {
  // The length must match before anything is written, since `data` has room for exactly `count`
  // elements.
  if (!list.isArray() || list.items.size() != count) {
    error = std::string("\"") + key + "\" must be a list of " + std::to_string(count) + " numbers";
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const json::Value& item = list.items[k];
    auto value = json::numberOf(item);
    if (!value) {
      // Positions in messages count from one, as MATLAB's indices do.
      error = std::string("element ") + std::to_string(k + 1) + " of \"" + key + "\" is not a number";
      return false;
    }
    if (id == host::mxDOUBLE_CLASS) {
      static_cast<double*>(data)[k] = *value;
      continue;
    }
    if (id == host::mxSINGLE_CLASS) {
      // the float nearest to the written text, not to its double
      float f = static_cast<float>(*value);
      // Rounding to double and then to float can miss the nearest float, so the token is parsed
      // again directly. One outside the float range, such as 1e-60, fails there and takes the
      // double's conversion, here 0. The strings "NaN", "Inf" and "-Inf" have no token and keep
      // the first conversion.
      if (item.isNumber()) {
        auto [end, ec] = std::from_chars(item.text.data(), item.text.data() + item.text.size(), f);
        if (ec != std::errc() || end != item.text.data() + item.text.size())
          f = static_cast<float>(*value);
      }
      static_cast<float*>(data)[k] = f;
      continue;
    }
    // integer classes and logical: an exact integer token, or a double that is integral
    bool isSigned = id == host::mxINT8_CLASS || id == host::mxINT16_CLASS ||
                    id == host::mxINT32_CLASS || id == host::mxINT64_CLASS;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    bool exact = false;
    // Reading the token directly keeps all 64 bits: 9007199254740993 would become 9007199254740992
    // as a double. The whole token must be used up; for "1e3" the parse stops after the 1, so the
    // double decides instead.
    if (item.isNumber()) {
      const char* b = item.text.data();
      const char* e = b + item.text.size();
      auto r = isSigned ? std::from_chars(b, e, s) : std::from_chars(b, e, u);
      exact = r.ec == std::errc() && r.ptr == e;
    }
    if (!exact) {
      double v = *value;
      // The limits are -2^63, 2^63 and 2^64. The upper ones are excluded because they do not fit
      // their types, and converting a double outside the range is undefined. So 3.0 gives 3, while
      // 2.5, "NaN" and -1 for an unsigned class are refused.
      if (!std::isfinite(v) || v != std::trunc(v) || (isSigned ? (v < -9.2233720368547758e18 || v >= 9.2233720368547758e18)
                                                                : (v < 0 || v >= 1.8446744073709552e19))) {
        error = std::string("element ") + std::to_string(k + 1) + " of \"" + key + "\" is not an integer of its class";
        return false;
      }
      if (isSigned) s = static_cast<std::int64_t>(v);
      else u = static_cast<std::uint64_t>(v);
    }
    // Sets the message and answers false, so that a case below can report and leave in one
    // statement.
    auto outOfRange = [&] {
      error = std::string("element ") + std::to_string(k + 1) + " of \"" + key + "\" is out of its class's range";
      return false;
    };
    // The range is tested before each narrowing cast, which would otherwise wrap: 300 for uint8 is
    // refused, not stored as 44. The 64-bit classes need no test, since `s` and `u` already have
    // their ranges.
    switch (id) {
      case host::mxINT8_CLASS: if (s < INT8_MIN || s > INT8_MAX) return outOfRange(); static_cast<std::int8_t*>(data)[k] = static_cast<std::int8_t>(s); break;
      case host::mxINT16_CLASS: if (s < INT16_MIN || s > INT16_MAX) return outOfRange(); static_cast<std::int16_t*>(data)[k] = static_cast<std::int16_t>(s); break;
      case host::mxINT32_CLASS: if (s < INT32_MIN || s > INT32_MAX) return outOfRange(); static_cast<std::int32_t*>(data)[k] = static_cast<std::int32_t>(s); break;
      case host::mxINT64_CLASS: static_cast<std::int64_t*>(data)[k] = s; break;
      case host::mxUINT8_CLASS: if (u > UINT8_MAX) return outOfRange(); static_cast<std::uint8_t*>(data)[k] = static_cast<std::uint8_t>(u); break;
      case host::mxUINT16_CLASS: if (u > UINT16_MAX) return outOfRange(); static_cast<std::uint16_t*>(data)[k] = static_cast<std::uint16_t>(u); break;
      case host::mxUINT32_CLASS: if (u > UINT32_MAX) return outOfRange(); static_cast<std::uint32_t*>(data)[k] = static_cast<std::uint32_t>(u); break;
      case host::mxUINT64_CLASS: static_cast<std::uint64_t*>(data)[k] = u; break;
      // Only 0 and 1 are accepted; another nonzero number is not turned into true.
      case host::mxLOGICAL_CLASS: if (u > 1) return outOfRange(); static_cast<unsigned char*>(data)[k] = static_cast<unsigned char>(u); break;
      default: break;
    }
  }
  return true;
}

// The most elements and struct fields a rebuilt value may have.
constexpr std::size_t kMaxElements = 100000000;
// This also keeps the number of names well inside the int that mxCreateStructArray takes.
constexpr std::size_t kMaxFields = 4096;

// MATLAB's rule for a field name: a letter, then letters, digits or underscores, 63 at most.
bool isFieldName(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The empty test comes first because name[0] is read last. "x_1" passes, "1x" and "_x" do not.
  if (name.empty() || name.size() > 63 || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !digit(c) && c != '_') return false;
  return true;
}

// A created array together with its owner's duty to destroy it on a failed build.
struct Building {
  mxArray* array = nullptr;
  ~Building() {
    if (array) host::mxDestroyArray(array);
  }
  // Gives up ownership on success; without this call the destructor would destroy the array being
  // returned.
  mxArray* release() {
    mxArray* a = array;
    array = nullptr;
    return a;
  }
};

}  // namespace

// Class, size and element count are settled before the host is asked for any memory; then one
// branch per kind creates the array, fills it and releases it. Nested values come back through
// this function with the same `error`, so the innermost reason reaches the caller.
mxArray* arrayFromJson(const json::Value& value, std::string& error) {
  if (!value.isObject()) {
    error = "a MATLAB value must be a JSON object";
    return nullptr;
  }
  const json::Value* cls = value.find("class");
  const json::Value* size = value.find("size");
  if (!cls || !cls->isString()) {
    error = "a MATLAB value needs its \"class\"";
    return nullptr;
  }
  if (!size || !size->isArray() || size->items.size() < 2) {
    error = "a MATLAB value needs its \"size\" as a list of at least two numbers";
    return nullptr;
  }
  std::vector<host::mwSize> dims;
  std::size_t count = 1;
  for (const auto& d : size->items) {
    // The tests come before the casts below, since converting a negative or huge double to an
    // unsigned type is undefined. The cap also refuses an infinity.
    if (!d.isNumber() || d.number < 0 || d.number != std::trunc(d.number) || d.number > 1e9) {
      error = "\"size\" must hold non-negative integers";
      return nullptr;
    }
    dims.push_back(static_cast<host::mwSize>(d.number));
    // the element count, checked before each product so that it can never wrap
    std::size_t extent = static_cast<std::size_t>(d.number);
    // For 20000 by 6000 the limit divided by 6000 is 16666, less than 20000, so the size is
    // refused without multiplying. A zero extent is let through, as it cannot be a divisor.
    if (extent != 0 && count > kMaxElements / extent) {
      error = "\"size\" is too large (more than " + std::to_string(kMaxElements) + " elements)";
      return nullptr;
    }
    count *= extent;
  }
  if (count == 0) {
    // an empty array's dimensions must still make a product that the host can hold
    std::size_t product = 1;
    // Once a zero has made `count` 0, the loop above accepts any later extent. Here [0,
    // 1000000000] is refused, since 1 exceeds 100000000 / 1000000000 = 0, while [0, 3] passes.
    for (host::mwSize extent : dims) {
      if (extent == 0) continue;
      if (product > kMaxElements / extent) {
        error = "\"size\" is too large (more than " + std::to_string(kMaxElements) + " elements)";
        return nullptr;
      }
      product *= extent;
    }
  }
  if (const json::Value* sparse = value.find("sparse");
      sparse && sparse->kind == json::Value::Kind::Bool && sparse->boolean) {
    error = "a sparse array cannot be rebuilt";
    return nullptr;
  }
  mxClassID id;
  if (!classIdOf(cls->text, id)) {
    error = "a value of class \"" + cls->text + "\" cannot be rebuilt";
    return nullptr;
  }
  host::mwSize ndim = static_cast<host::mwSize>(dims.size());
  // From here on each early return destroys whatever has been built so far.
  Building built;

  if (id == host::mxCHAR_CLASS) {
    const json::Value* text = value.find("text");
    std::vector<host::mxChar> units;
    if (!text || !text->isString() || !textToUnits(text->text, units)) {
      error = "a char value needs its \"text\"";
      return nullptr;
    }
    // Both sides count character units, so with 16-bit units a character above 0xFFFF counts as
    // two. The copy below relies on this equality.
    if (units.size() != count) {
      error = "the \"text\" of a char value must have as many characters as its size says";
      return nullptr;
    }
    built.array = host::mxCreateCharArray(ndim, dims.data());
    if (count) std::memcpy(host::mxGetData(built.array), units.data(), count * sizeof(host::mxChar));
    return built.release();
  }

  if (id == host::mxSTRUCT_CLASS) {
    const json::Value* fields = value.find("fields");
    const json::Value* elements = value.find("elements");
    if (!fields || !fields->isArray() || !elements || !elements->isArray() ||
        elements->items.size() != count) {
      error = "a struct value needs its \"fields\" and one of its \"elements\" per element";
      return nullptr;
    }
    // every name checked before the struct is made: the host refuses a bad one with an error
    // of its own, which would end whatever call is running
    std::vector<const char*> names;
    std::unordered_map<std::string_view, std::size_t> fieldNumber;
    if (fields->items.size() > kMaxFields) {
      error = "a struct value has more than " + std::to_string(kMaxFields) + " fields";
      return nullptr;
    }
    for (const auto& f : fields->items) {
      if (!f.isString()) {
        error = "struct field names must be strings";
        return nullptr;
      }
      if (!isFieldName(f.text)) {
        error = "\"" + f.text + "\" is not a field name (a letter, then letters, digits or _, at most 63)";
        return nullptr;
      }
      // names.size() is the number this name is about to get, so the entry must be made before
      // push_back: "a" then "b" become 0 and 1.
      if (!fieldNumber.emplace(f.text, names.size()).second) {
        error = "the struct field \"" + f.text + "\" is named twice";
        return nullptr;
      }
      names.push_back(f.text.c_str());
    }
    built.array = host::mxCreateStructArray(ndim, dims.data(), static_cast<int>(names.size()),
                                            names.data());
    std::vector<const json::Value*> byField(names.size());
    for (std::size_t k = 0; k < count; ++k) {
      const json::Value& element = elements->items[k];
      // An equal count, together with distinct and known names, means that each slot of byField
      // gets filled, so the loop over the fields can dereference it without a test. The members
      // may come in any order.
      if (!element.isObject() || element.members.size() != names.size()) {
        error = "each struct element must hold exactly the struct's fields";
        return nullptr;
      }
      // each member found by its name's number (the reader has refused duplicate keys)
      std::fill(byField.begin(), byField.end(), nullptr);
      for (const auto& [name, member] : element.members) {
        auto found = fieldNumber.find(name);
        if (found == fieldNumber.end()) {
          error = "a struct element has the field \"" + name + "\", which the struct lacks";
          return nullptr;
        }
        byField[found->second] = &member;
      }
      for (std::size_t f = 0; f < names.size(); ++f) {
        const json::Value* fieldValue = byField[f];
        // The fields of a new struct array start unset, so skipping a null restores what
        // appendArrayJson saw.
        if (fieldValue->isNull()) continue;
        mxArray* inner = arrayFromJson(*fieldValue, error);
        if (!inner) return nullptr;
        // The struct owns `inner` from here on, so it needs no Building of its own.
        host::mxSetFieldByNumber(built.array, k, static_cast<int>(f), inner);
      }
    }
    return built.release();
  }

  if (id == host::mxCELL_CLASS) {
    const json::Value* cells = value.find("cells");
    if (!cells || !cells->isArray() || cells->items.size() != count) {
      error = "a cell value needs one of its \"cells\" per element";
      return nullptr;
    }
    // mxCreateCellMatrix takes only rows and columns, so a cell array of more dimensions can be
    // written but not read back.
    if (dims.size() > 2) {
      error = "a cell value of more than two dimensions cannot be rebuilt";
      return nullptr;
    }
    built.array = host::mxCreateCellMatrix(dims[0], dims[1]);
    for (std::size_t k = 0; k < count; ++k) {
      if (cells->items[k].isNull()) continue;
      mxArray* inner = arrayFromJson(cells->items[k], error);
      if (!inner) return nullptr;
      host::mxSetCell(built.array, k, inner);
    }
    return built.release();
  }

  // numeric and logical
  const json::Value* data = value.find("data");
  const json::Value* imag = value.find("imag");
  if (!data) {
    error = "a numeric value needs its \"data\"";
    return nullptr;
  }
  if (id == host::mxLOGICAL_CLASS && imag) {
    error = "a logical value cannot be complex";
    return nullptr;
  }
  // The presence of "imag" alone makes the array complex; its contents are checked when it is
  // filled.
  host::mxComplexity complexity = imag ? host::mxCOMPLEX : host::mxREAL;
  // One element in two dimensions means 1-by-1. The false is only a start value, which
  // fillElements overwrites.
  if (id == host::mxLOGICAL_CLASS && count == 1 && ndim == 2) {
    built.array = host::mxCreateLogicalScalar(false);
  } else {
    built.array = host::mxCreateNumericArray(ndim, dims.data(), id, complexity);
  }
  if (!fillElements(*data, id, host::mxGetData(built.array), count, "data", error)) return nullptr;
  if (imag && !fillElements(*imag, id, host::mxGetImagData(built.array), count, "imag", error))
    return nullptr;
  return built.release();
}

}  // namespace simulator
