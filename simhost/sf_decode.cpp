// The host's "sf" "mxDecode": the decoder of encoded-array texts ("100 S1xN'field',...{{...}}")
// into struct arrays.
#include <cctype>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simhost/simulation_functions.h"

namespace refhost {

namespace {

// Empty means that sfDecode decodes the text itself. The function-local static is the one copy
// that the setter, both resets and sfDecode share.
std::optional<SfAnswer>& decodeOverride() {
  static std::optional<SfAnswer> answer;
  return answer;
}

// One field value of the text: a number, a text, or none (a trailing field left out).
struct Value {
  enum class Kind { None, Number, Text } kind = Kind::None;
  double number = 0;
  std::string text;
};

// After a successful read, elements holds exactly rows * columns entries in the order of the text,
// and entry f of an element belongs to fields[f]. An element may hold fewer values than there are
// fields.
struct Decoded {
  std::size_t rows = 0, columns = 0;
  std::vector<std::string> fields;
  std::vector<std::vector<Value>> elements;
};

// A recursive-descent reader of the whole text; every failure says what and where.
class Reader {
 public:
  // Keeps a reference, so the text must outlive the reader. The position is never rewound to the
  // start, so one reader reads one text once.
  explicit Reader(const std::string& text) : text_(text) {}

  bool read(Decoded& out, std::string& error) {
    // The || chain runs the parts in text order and stops at the first that fails. For 100
    // S1x2'a','b'{{M[1],T"x",},{M[2],}} it yields 1 row, 2 columns, fields a and b, a first
    // element with two values and a second with one. On failure, out may be partly filled.
    if (!expectWord("100 ", "the header \"100 \"") || !expect('S', "'S' and the size") ||
        !size(out.rows, "the number of rows") || !expect('x', "'x' in the size") ||
        !size(out.columns, "the number of columns") || !fieldNames(out.fields) ||
        !elements(out) || !atEnd()) {
      error = error_;
      return false;
    }
    return true;
  }

 private:
  bool failAt(const std::string& what) {
    // Keeps the first failure and reports its position counted from 1. The result is false in
    // every case, so callers can return it directly.
    if (error_.empty())
      error_ = "expected " + what + " at position " + std::to_string(position_ + 1);
    return false;
  }
  bool peek(char c) const { return position_ < text_.size() && text_[position_] == c; }
  bool expect(char c, const char* what) {
    if (!peek(c)) return failAt(what);
    ++position_;
    return true;
  }
  bool expectWord(const char* word, const char* what) {
    std::string w(word);
    // compare throws if position_ is past the end, which cannot happen because each advance
    // follows a check against the text's length. A text that ends too early simply compares
    // unequal.
    if (text_.compare(position_, w.size(), w) != 0) return failAt(what);
    position_ += w.size();
    return true;
  }
  bool atEnd() { return position_ == text_.size() || failAt("the end of the text"); }

  bool size(std::size_t& value, const char* what) {
    std::size_t start = position_;
    while (position_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[position_])))
      ++position_;
    // At most 9 digits (999999999) keeps stoul from throwing, even where unsigned long has 32
    // bits. The position goes back so that the error points at the number's first digit.
    if (position_ == start || position_ - start > 9) {
      position_ = start;
      return failAt(what);
    }
    value = std::stoul(text_.substr(start, position_ - start));
    return true;
  }

  // 'name' (',' 'name')*, or nothing before the elements
  bool fieldNames(std::vector<std::string>& fields) {
    std::set<std::string> seen;
    // With no fields, each element must be empty, as in {{},{}} for a 1-by-2 array. The brace is
    // left for elements() to consume.
    if (peek('{')) return true;
    for (;;) {
      if (!expect('\'', "a quoted field name")) return false;
      std::size_t start = position_;
      while (position_ < text_.size() && text_[position_] != '\'') ++position_;
      if (position_ == text_.size()) return failAt("the closing quote of a field name");
      std::string name = text_.substr(start, position_ - start);
      // 63 characters is MATLAB's limit for a name. The casts to unsigned char matter because the
      // character tests are undefined for negative values.
      bool valid = !name.empty() && name.size() <= 63 &&
                   std::isalpha(static_cast<unsigned char>(name[0]));
      for (char c : name)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
      if (!valid) {
        position_ = start;
        return failAt("a valid field name");
      }
      if (!seen.insert(name).second) {
        position_ = start;
        return failAt("a field name not given before");
      }
      fields.push_back(name);
      ++position_;
      if (!peek(',')) return true;
      ++position_;
    }
  }

  // '{' element (',' element)* '}' with exactly rows x columns elements
  bool elements(Decoded& out) {
    if (!expect('{', "'{' opening the elements")) return false;
    std::size_t count = out.rows * out.columns;
    // An empty list is accepted only right after the opening brace, as for a 0-by-0 array; after a
    // comma another element must follow.
    if (!peek('}')) {
      for (;;) {
        out.elements.emplace_back();
        if (!element(out.elements.back(), out.fields.size())) return false;
        if (!peek(',')) break;
        ++position_;
      }
    }
    if (!expect('}', "'}' closing the elements")) return false;
    // The count is compared only after the list has been read, so a large size in the header
    // reserves no memory by itself.
    if (out.elements.size() != count)
      return failAt(std::to_string(count) + " elements, not " + std::to_string(out.elements.size()));
    return true;
  }

  // '{' (value ',')* '}' with at most one value per field
  bool element(std::vector<Value>& values, std::size_t fieldCount) {
    if (!expect('{', "'{' opening an element")) return false;
    // Each value needs a comma after it, the last one included: {M[1],} is accepted and {M[1]} is
    // not. At the end of the text peek is false, and the checks inside the loop then fail, so it
    // cannot run on.
    while (!peek('}')) {
      if (values.size() == fieldCount) return failAt("'}': the element has more values than fields");
      values.emplace_back();
      if (!value(values.back()) || !expect(',', "',' after a value")) return false;
    }
    ++position_;
    return true;
  }

  // M[number] or T"text"
  bool value(Value& v) {
    if (peek('M')) {
      ++position_;
      if (!expect('[', "'[' after M")) return false;
      std::size_t start = position_;
      while (position_ < text_.size() && text_[position_] != ']') ++position_;
      if (position_ == text_.size()) return failAt("']' closing a number");
      if (!number(text_.substr(start, position_ - start), v.number)) {
        position_ = start;
        return failAt("a decimal number");
      }
      ++position_;
      v.kind = Value::Kind::Number;
      return true;
    }
    if (peek('T')) {
      ++position_;
      if (!expect('"', "'\"' opening a text")) return false;
      std::size_t start = position_;
      while (position_ < text_.size() && text_[position_] != '"') ++position_;
      // There is no escape sequence: the next double quote ends the text, so a text cannot contain
      // one. T"" is a valid empty text.
      if (position_ == text_.size()) return failAt("'\"' closing a text");
      v.text = text_.substr(start, position_ - start);
      ++position_;
      v.kind = Value::Kind::Text;
      return true;
    }
    return failAt("a value (M[...] or T\"...\")");
  }

  // a decimal number: optional sign, digits, optional fraction and exponent
  static bool number(const std::string& digits, double& out) {
    // The form is checked by hand first because from_chars alone would also take inf, nan, .5 and
    // 5. as numbers.
    std::size_t k = 0, n = digits.size();
    if (k < n && (digits[k] == '-' || digits[k] == '+')) ++k;
    std::size_t integerStart = k;
    while (k < n && std::isdigit(static_cast<unsigned char>(digits[k]))) ++k;
    if (k == integerStart) return false;
    if (k < n && digits[k] == '.') {
      ++k;
      std::size_t fractionStart = k;
      while (k < n && std::isdigit(static_cast<unsigned char>(digits[k]))) ++k;
      if (k == fractionStart) return false;
    }
    if (k < n && (digits[k] == 'e' || digits[k] == 'E')) {
      ++k;
      if (k < n && (digits[k] == '-' || digits[k] == '+')) ++k;
      std::size_t exponentStart = k;
      while (k < n && std::isdigit(static_cast<unsigned char>(digits[k]))) ++k;
      if (k == exponentStart) return false;
    }
    if (k != n) return false;
    // from_chars rejects a leading plus, so it is skipped: +1.5e3 is read from the 1 and gives
    // 1500. digits[0] exists because an empty string has already failed the integer-digit test. A
    // value out of double's range, such as 1e999, makes the result false.
    const char* begin = digits.data() + (digits[0] == '+' ? 1 : 0);
    auto [end, status] = std::from_chars(begin, digits.data() + n, out);
    return status == std::errc() && end == digits.data() + n;
  }

  const std::string& text_;
  std::size_t position_ = 0;
  std::string error_;
};

host::mxArray* textValue(const std::string& text) {
  // An empty text becomes a 1-by-0 char array, its dimensions given explicitly.
  if (text.empty()) {
    host::mwSize dims[2] = {1, 0};
    return host::mxCreateCharArray(2, dims);
  }
  return host::mxCreateStringFromNChars(text.c_str(), text.size());
}

}  // namespace

namespace functions {

// Returns a new array that the caller owns, or null with error set. Nothing is allocated on the
// host until the whole text has been accepted, so a malformed text leaves no partial array behind.
host::mxArray* decodeEncodedArray(const std::string& text, std::string& error) {
  Decoded decoded;
  if (!Reader(text).read(decoded, error)) return nullptr;
  std::vector<const char*> names;
  // These pointers refer to strings inside decoded, which must stay unchanged until the struct has
  // been created.
  for (const std::string& field : decoded.fields) names.push_back(field.c_str());
  host::mxArray* result = host::mxCreateStructMatrix(decoded.rows, decoded.columns,
                                                     static_cast<int>(names.size()), names.data());
  // k is MATLAB's linear, column-major index: in a 2-by-2 array the second element of the text
  // lands in row 2, column 1.
  for (std::size_t k = 0; k < decoded.elements.size(); ++k) {
    const std::vector<Value>& values = decoded.elements[k];
    // Fields beyond the values given are not set and stay as mxCreateStructMatrix left them, which
    // MATLAB shows as empty.
    for (std::size_t f = 0; f < values.size(); ++f) {
      host::mxArray* value = values[f].kind == Value::Kind::Number
                                 ? host::mxCreateDoubleScalar(values[f].number)
                                 : textValue(values[f].text);
      // The struct takes the value over without copying it, so it must not be destroyed here.
      host::mxSetFieldByNumber(result, k, static_cast<int>(f), value);
    }
  }
  return result;
}

void sfDecode(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  // The lines below rely on matlabError not returning, since they read prhs[1] and later use
  // result.
  if (nrhs < 2) matlabError("sf:mxDecode", "sf mxDecode needs the encoded text.");
  std::string text = textArgument(prhs[1], "encoded text");
  SfCall call;
  call.texts = {"mxDecode", text};
  call.nlhs = nlhs;
  // Recorded before the override and the decoding, so calls that end in an error appear in
  // sfCalls() too.
  recordSfCall(std::move(call));
  // An override wins before the text is parsed, so even a malformed text gets the set answer.
  if (decodeOverride()) return applyAnswer(*decodeOverride(), nlhs, plhs);
  std::string error;
  host::mxArray* result = decodeEncodedArray(text, error);
  if (!result) matlabError("sf:mxDecode", "sf mxDecode: malformed encoded array: " + error + ".");
  answerFirst(nlhs, plhs, result);
}

void resetDecode() { decodeOverride().reset(); }

}  // namespace functions

// Stays in force for every later call until cleared or reset. An answer of kind Missing is an
// override as well, because sfDecode tests whether one is set, not its kind.
void setDecodeOverride(SfAnswer answer) { decodeOverride() = std::move(answer); }
void clearDecodeOverride() { decodeOverride().reset(); }

}  // namespace refhost
