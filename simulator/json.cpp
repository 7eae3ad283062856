// The JSON reader and the number and text forms of the tool's JSON output.
#include "simulator/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <unordered_set>

namespace simulator::json {

// Reads JSON text into a tree of Value nodes, and writes such trees, or single numbers and
// strings, back as text. parse hands the text to a Parser, which descends recursively over one
// shared position and keeps the first failure with its place. The append functions add to the end
// of the caller's string, and appendValue combines them for a whole tree. NaN and the infinities,
// which JSON has no number for, are written as quoted words, and numberOf turns those words back
// into numbers.
Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

namespace {

// Bounds the recursion of the parser, and so its use of the stack. The outermost value has depth 0
// and the test is "greater than", so a value at depth 256 is still read and one at 257 is refused.
constexpr int kMaxDepth = 256;

// The length of JSON's number grammar at the start of `s` (0 when it does not start one).
std::size_t numberGrammarLength(std::string_view s) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit(i)) return 0;
  // A leading zero ends the integer part: "012" gives length 1, and the caller finds the "12" left
  // over and refuses it.
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    // A point or an exponent without digits spoils the whole number rather than ending it early:
    // "1." and "1e+" both give 0, not 1.
    if (!digit(i + 1)) return 0;
    ++i;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (!digit(k)) return 0;
    while (digit(k)) ++k;
    i = k;
  }
  return i;
}

// Holds only a view, so the text must outlive the parser. Each parse method starts with pos_ on
// the first character of its construct and leaves it just past the last one; when it answers
// false, fail has already recorded why.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // The column counts bytes from the start of the whole text and does not restart at a line end:
  // in "{}", a line feed and "x", the x is at column 4.
  std::optional<Value> run(std::string* error) {
    Value v;
    skipSpace();
    if (parseValue(v, 0)) {
      skipSpace();
      if (pos_ == s_.size()) return v;
      fail("unexpected text after the value");
    }
    if (error) *error = "at column " + std::to_string(failPos_ + 1) + ": " + reason_;
    return std::nullopt;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t failPos_ = 0;
  std::string reason_;

  // Records the place from pos_, so a caller that wants the error shown elsewhere moves pos_
  // first. An empty reason_ means no failure yet, hence `reason` must not be empty. The constant
  // false lets callers return the call itself.
  bool fail(const std::string& reason) {
    if (reason_.empty()) {
      reason_ = reason;
      failPos_ = pos_;
    }
    return false;
  }
  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  // Near the end of the text substr yields a shorter piece, which compares unequal. What follows
  // the word is not looked at: in "truex" the word is accepted and the x is refused by the next
  // step. A mismatch records no failure, so that other forms can be tried.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Expects a fresh `v`, because strings, items and members are appended to what it already holds.
  bool parseValue(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    if (pos_ >= s_.size()) return fail("unexpected end of text");
    char c = s_[pos_];
    if (c == '{') return parseObject(v, depth);
    if (c == '[') return parseArray(v, depth);
    if (c == '"') {
      v.kind = Value::Kind::String;
      return parseString(v.text);
    }
    if (literal("true")) {
      v.kind = Value::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (literal("false")) {
      v.kind = Value::Kind::Bool;
      v.boolean = false;
      return true;
    }
    if (literal("null")) {
      v.kind = Value::Kind::Null;
      return true;
    }
    std::size_t n = numberGrammarLength(s_.substr(pos_));
    if (n == 0) return fail("expected a value");
    v.kind = Value::Kind::Number;
    // Keeps the spelling as it was read, including digits that a double cannot hold.
    v.text = std::string(s_.substr(pos_, n));
    // Dereferenced unchecked because the token has just matched the number grammar in full;
    // parseNumberToken must go on accepting everything that grammar does.
    v.number = *parseNumberToken(v.text);
    pos_ += n;
    return true;
  }

  bool parseObject(Value& v, int depth) {
    v.kind = Value::Kind::Object;
    ++pos_;  // '{'
    skipSpace();
    // The empty object is handled before the loop, which insists on a key each time round; that is
    // also why a comma before '}' is refused.
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // the keys seen so far, hashed once an object has more than a few of them, so that the
    // duplicate check stays linear in the object's size
    constexpr std::size_t kLinearKeys = 8;
    std::unordered_set<std::string> keys;
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key in double quotes");
      std::size_t keyPos = pos_;
      std::string key;
      if (!parseString(key)) return false;
      bool duplicate;
      if (v.members.size() < kLinearKeys) {
        duplicate = v.find(key) != nullptr;
      } else {
        if (keys.empty())
          for (const auto& member : v.members) keys.insert(member.first);
        duplicate = !keys.insert(key).second;
      }
      if (duplicate) {
        // Moves back to the key's opening quote, so that the reported column shows the repeated
        // key and not the text after it.
        pos_ = keyPos;
        return fail("duplicate key \"" + key + "\"");
      }
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skipSpace();
      Value member;
      if (!parseValue(member, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool parseArray(Value& v, int depth) {
    v.kind = Value::Kind::Array;
    ++pos_;  // '['
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    // After a comma a value must follow, so "[1,]" fails at the bracket with "expected a value".
    for (;;) {
      skipSpace();
      Value item;
      if (!parseValue(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // Moves pos_ only once all four digits are good, so a failure is reported at the first digit
  // whichever one is bad.
  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > s_.size()) return fail("incomplete \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[pos_ + k];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("bad \\u escape");
    }
    pos_ += 4;
    return true;
  }

  bool parseString(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated string");
      // Unsigned, because where char is signed the bytes from 0x80 up would be negative and fail
      // the control character test below. Those bytes are copied without checking that they are
      // UTF-8.
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) return fail("unterminated string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // a high surrogate followed by an escaped low one is one code point; any other
          // surrogate is kept on its own
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          appendCodePoint(out, cp);
          break;
        }
        default:
          // Steps back onto the letter after the backslash, so that the column points at it.
          --pos_;
          return fail("bad escape in a string");
      }
    }
  }
};

}  // namespace

// Encodes as UTF-8: 0xE9 becomes the bytes C3 A9. Surrogates are not refused but get three bytes
// like their neighbours, a form appendString recognises. `cp` must not exceed 0x10FFFF, which is
// also the largest value a surrogate pair can give.
void appendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Searches in order; the pointer leads into `members` and is no longer valid once that vector
// reallocates.
const Value* Value::find(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

// `error` may be null and is written only on failure, so its content says nothing after a success.
std::optional<Value> parse(std::string_view text, std::string* error) {
  return Parser(text).run(error);
}

std::optional<double> parseNumberToken(std::string_view token) {
  if (token == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (token == "Inf") return std::numeric_limits<double>::infinity();
  if (token == "-Inf") return -std::numeric_limits<double>::infinity();
  // The grammar is checked first because from_chars is more lenient: it would take "01", "1." or
  // "inf".
  if (token.empty() || numberGrammarLength(token) != token.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // beyond the double range: strtod gives the infinity, or the zero, of the right sign
    std::string copy(token);
    // from_chars leaves `value` unset in this case. The copy supplies the terminating null that
    // strtod needs and a view does not promise. "1e999" becomes infinity, "-1e-999" negative zero.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != token.data() + token.size()) {
    return std::nullopt;
  }
  return value;
}

// Accepts just these three quoted words; a string such as "12" is not a number here.
std::optional<double> numberOf(const Value& value) {
  if (value.kind == Value::Kind::Number) return value.number;
  if (value.kind == Value::Kind::String &&
      (value.text == "NaN" || value.text == "Inf" || value.text == "-Inf"))
    return parseNumberToken(value.text);
  return std::nullopt;
}

namespace {
template <typename Float>
void appendFloat(std::string& out, Float value) {
  if (std::isnan(value)) {
    out += "\"NaN\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"Inf\"" : "\"-Inf\"";
  } else if (value == 0 && std::signbit(value)) {
    // to_chars would give "-0", which a reader that takes numbers without a point as integers
    // would turn into plain 0.
    out += "-0.0";
  } else {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 64 characters hold every shortest form
    out.append(buffer, end);
  }
}
}  // namespace

void appendNumber(std::string& out, double value) { appendFloat(out, value); }
// Kept apart from the double form so that the shortest digits are chosen for a float: 0.1f gives
// 0.1, while widened to double it would give 0.10000000149011612.
void appendNumber(std::string& out, float value) { appendFloat(out, value); }

std::string formatNumber(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

namespace {
// The length of the well-formed UTF-8 sequence at `i` (1 to 4), or 0 for a byte that starts
// none. A surrogate's three bytes (WTF-8) count as well-formed here: the writer escapes them.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Includes the bounds check, so a sequence cut off by the end of the text counts as malformed.
  auto continuation = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    if (c == 0xE0 && byte(i + 1) < 0xA0) return 0;  // overlong
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    if (c == 0xF0 && byte(i + 1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && byte(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}
}  // namespace

// Output is valid JSON for any input bytes. A malformed sequence is replaced byte by byte, since
// only one byte is consumed before trying again: a trailing E2 82 yields two replacement
// characters.
void appendString(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (std::size_t n = utf8SequenceLength(text, i); n == 0) {
          // a byte that is not UTF-8: the replacement character, so that the line stays JSON
          out += "\\ufffd";
        } else if (c == 0xED && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0) {
          // a lone surrogate (WTF-8): JSON can carry it only as an escape
          std::uint32_t unit = 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                               (static_cast<unsigned char>(text[i + 2]) & 0x3F);
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
          // Skips two bytes only; the loop's own increment passes the third.
          i += 2;
        } else {
          out.append(text.substr(i, n));
          i += n - 1;
        }
    }
  }
  out += '"';
}

// Numbers are written from `number`, not from the spelling kept in `text`: 1.0 comes out as 1, and
// 1e999 as the string "Inf", which reads back as a String. Members keep their stored order, and
// repeated names are not checked for.
void appendValue(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += value.boolean ? "true" : "false"; break;
    case Value::Kind::Number: appendNumber(out, value.number); break;
    case Value::Kind::String: appendString(out, value.text); break;
    case Value::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ',';
        appendValue(out, value.items[i]);
      }
      out += ']';
      break;
    case Value::Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i) out += ',';
        appendString(out, value.members[i].first);
        out += ':';
        appendValue(out, value.members[i].second);
      }
      out += '}';
      break;
  }
}

// The result is a single line without spaces between tokens, because line breaks inside strings
// are escaped.
std::string write(const Value& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

}  // namespace simulator::json
