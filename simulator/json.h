// A small JSON reader and the number and text forms of the tool's JSON output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simulator::json {

// One parsed JSON value. Members keep the order in which they were written; a number keeps
// its source token too, so that an integer class can be read without going through a double.
struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's contents (UTF-8; a lone surrogate escape kept as WTF-8), a number's token
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Declared here and defined where Value is complete: clang's C++20 library would otherwise
  // instantiate the members' destructors while Value is still incomplete.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  bool isNull() const { return kind == Kind::Null; }
  bool isNumber() const { return kind == Kind::Number; }
  bool isString() const { return kind == Kind::String; }
  bool isArray() const { return kind == Kind::Array; }
  bool isObject() const { return kind == Kind::Object; }
  // The member named `key`, or null when there is none.
  const Value* find(std::string_view key) const;
};

// Parses one complete JSON text (surrounding white space allowed). On failure answers nothing
// and, when `error` is given, a reason with its position ("at column 7: expected ':'").
// Duplicate keys in one object are a failure.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

// A number as the tool reads one everywhere: a JSON number, or one of the strings "NaN",
// "Inf", "-Inf". Nothing for any other value.
std::optional<double> numberOf(const Value& value);

// Parses a number token in JSON's grammar, or "NaN", "Inf", "-Inf" written bare. A token out
// of the double range reads as the infinity or zero of its sign.
std::optional<double> parseNumberToken(std::string_view token);

// Appends the JSON form of a double: the shortest text that parses back to the same value,
// "-0.0" for negative zero, the strings "NaN", "Inf", "-Inf" for the others.
void appendNumber(std::string& out, double value);
// The same for a single: the shortest text that parses back to the same float.
void appendNumber(std::string& out, float value);
std::string formatNumber(double value);

// Appends one code point in UTF-8, a lone surrogate (0xD800 to 0xDFFF) in WTF-8.
void appendCodePoint(std::string& out, std::uint32_t cp);

// Appends `text` (UTF-8, WTF-8 surrogates allowed) as a JSON string with JSON's escapes.
void appendString(std::string& out, std::string_view text);

// Appends a parsed value in compact JSON, members in their order, numbers in the forms above.
void appendValue(std::string& out, const Value& value);
std::string write(const Value& value);

}  // namespace simulator::json
