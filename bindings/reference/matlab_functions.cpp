// The host's stand-ins for MATLAB functions the module calls by name: "lasterr", "fprintf",
// "disp", the class conversions ("double", "single", "int8" ... "uint64", "logical", "char"),
// "message", "warning", "error" and "errordlg". Written on the seam's array services (and
// the reference host's creation helpers), not on the array store's internals.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "bindings/reference/array_store.h"

namespace refhost {
namespace {

using host::mwSize;
using host::mxArray;
using host::mxClassID;

// Null counts as "not text", so a missing struct field or absent argument can be passed in
// directly.
bool isText(const mxArray* array) { return array != nullptr && host::mxIsChar(array); }

// The UTF-8 text of a char array ("" for anything else). A char array whose text cannot be
// copied means the memory ran out: MATLAB's own error.
std::string textOf(const mxArray* array) {
  // Null comes back both for an array that is not char and for a copy that failed; isText tells
  // the two apart, so only the second ends in the out-of-memory error.
  char* text = host::mxArrayToString(array);
  if (text == nullptr && isText(array)) detail::outOfMemory();
  if (text == nullptr) return "";
  std::string copy = text;
  // The buffer is released as soon as the string holds its own copy; left alone, it would stay
  // allocated until the call frame closes and be counted among what had to be reclaimed.
  host::mxFree(text);
  return copy;
}

// A numeric, logical or char array: elements that the class conversions can read.
bool hasElements(const mxArray* array) {
  return array != nullptr &&
         (host::mxIsNumeric(array) || host::mxIsLogical(array) || host::mxIsChar(array));
}

// Element k of such an array, exactly (long double holds every 64-bit integer).
long double elementOf(const mxArray* array, std::size_t k, bool imaginary) {
  // A real array has no imaginary data, so asking for its imaginary part reads as 0 instead of
  // dereferencing null.
  const void* data = imaginary ? host::mxGetImagData(array) : host::mxGetData(array);
  if (data == nullptr) return 0.0L;
  switch (host::mxGetClassID(array)) {
    case host::mxDOUBLE_CLASS: return static_cast<const double*>(data)[k];
    case host::mxSINGLE_CLASS: return static_cast<const float*>(data)[k];
    case host::mxINT8_CLASS: return static_cast<const std::int8_t*>(data)[k];
    case host::mxUINT8_CLASS: return static_cast<const std::uint8_t*>(data)[k];
    case host::mxINT16_CLASS: return static_cast<const std::int16_t*>(data)[k];
    case host::mxUINT16_CLASS: return static_cast<const std::uint16_t*>(data)[k];
    case host::mxINT32_CLASS: return static_cast<const std::int32_t*>(data)[k];
    case host::mxUINT32_CLASS: return static_cast<const std::uint32_t*>(data)[k];
    case host::mxINT64_CLASS: return static_cast<const std::int64_t*>(data)[k];
    case host::mxUINT64_CLASS: return static_cast<const std::uint64_t*>(data)[k];
    case host::mxLOGICAL_CLASS: return static_cast<const std::uint8_t*>(data)[k] != 0 ? 1 : 0;
    case host::mxCHAR_CLASS: return static_cast<const host::mxChar*>(data)[k];
    default: return 0.0L;
  }
}

// MATLAB's rule for a value that becomes an integer: NaN gives 0, round half away from zero,
// saturate at the class's bounds.
template <class Integer>
Integer toInteger(long double value) {
  // NaN has to go first: it compares false with both bounds below and would reach the cast, whose
  // result is undefined for NaN.
  if (std::isnan(value)) return 0;
  long double rounded = std::round(value);
  constexpr long double lowest = static_cast<long double>(std::numeric_limits<Integer>::min());
  constexpr long double highest = static_cast<long double>(std::numeric_limits<Integer>::max());
  // Values at or beyond a bound return the limit itself, so the final cast sees only values
  // strictly inside the range. For int8, 127.5 rounds to 128 and gives 127, -2.5 gives -3, and an
  // infinity gives the nearer limit.
  if (rounded <= lowest) return std::numeric_limits<Integer>::min();
  if (rounded >= highest) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(rounded);
}

// The writing counterpart of elementOf, but without its null check: the array must have the part
// being written. convert keeps to this by storing imaginary parts only when it created the result
// as complex.
void storeElement(mxArray* array, std::size_t k, bool imaginary, long double value) {
  void* data = imaginary ? host::mxGetImagData(array) : host::mxGetData(array);
  switch (host::mxGetClassID(array)) {
    case host::mxDOUBLE_CLASS: static_cast<double*>(data)[k] = static_cast<double>(value); break;
    case host::mxSINGLE_CLASS: static_cast<float*>(data)[k] = static_cast<float>(value); break;
    case host::mxINT8_CLASS: static_cast<std::int8_t*>(data)[k] = toInteger<std::int8_t>(value); break;
    case host::mxUINT8_CLASS: static_cast<std::uint8_t*>(data)[k] = toInteger<std::uint8_t>(value); break;
    case host::mxINT16_CLASS: static_cast<std::int16_t*>(data)[k] = toInteger<std::int16_t>(value); break;
    case host::mxUINT16_CLASS: static_cast<std::uint16_t*>(data)[k] = toInteger<std::uint16_t>(value); break;
    case host::mxINT32_CLASS: static_cast<std::int32_t*>(data)[k] = toInteger<std::int32_t>(value); break;
    case host::mxUINT32_CLASS: static_cast<std::uint32_t*>(data)[k] = toInteger<std::uint32_t>(value); break;
    case host::mxINT64_CLASS: static_cast<std::int64_t*>(data)[k] = toInteger<std::int64_t>(value); break;
    case host::mxUINT64_CLASS: static_cast<std::uint64_t*>(data)[k] = toInteger<std::uint64_t>(value); break;
    // Any nonzero value becomes 1, so 0.3 is true. NaN would be true here as well, which is why
    // convert refuses it beforehand.
    case host::mxLOGICAL_CLASS: static_cast<std::uint8_t*>(data)[k] = value != 0 ? 1 : 0; break;
    case host::mxCHAR_CLASS:
      // Characters are rounded and saturated as 16-bit codes: 65.5 becomes 66, -5 becomes 0 and
      // 70000 becomes 65535.
      static_cast<host::mxChar*>(data)[k] = static_cast<host::mxChar>(toInteger<std::uint16_t>(value));
      break;
    default: break;
  }
}

// Both bounds are inclusive. A wrong count leaves through matlabError, which does not return, so
// callers may index prhs up to `least` without checking again.
void expectArguments(int nrhs, int least, int most) {
  if (nrhs < least) matlabError("MATLAB:minrhs", "Not enough input arguments.");
  if (nrhs > most) matlabError("MATLAB:maxrhs", "Too many input arguments.");
}

// The class conversion to `target` ("double", "int8", ...), as MATLAB converts.
mxArray* convert(const mxArray* source, mxClassID target) {
  const char* targetName = host::mxArrayClassIDName(target);
  std::string sourceName = host::mxGetClassName(source);
  // The value inside the object is converted by a recursive call, so all rules below apply to it.
  // An object of another kind, or one that wraps nothing, falls through to the conversion error.
  if (host::mxGetClassID(source) == host::mxOBJECT_CLASS) {
    // a fixed-point ("embedded.") value and an enumeration convert the value they hold
    if ((sourceName.rfind("embedded.", 0) == 0 || host::emlrtIsEnumR2009a(source)) &&
        objectValue(source) != nullptr) {
      return convert(objectValue(source), target);
    }
  }
  if (!hasElements(source)) {
    matlabError("MATLAB:invalidConversion", std::string("Conversion to ") + targetName + " from " +
                                                sourceName + " is not possible.");
  }
  bool complex = host::mxIsComplex(source);
  if (complex && target == host::mxLOGICAL_CLASS) {
    matlabError("MATLAB:nologicalcomplex", "Complex values cannot be converted to logicals.");
  }
  if (complex && target == host::mxCHAR_CLASS) {
    matlabError("MATLAB:nocharcomplex", "Complex values cannot be converted to chars.");
  }
  std::size_t count = host::mxGetNumberOfElements(source);
  // The whole source is scanned before the result is created, so a NaN in the last element leaves
  // no half-filled array behind. Real parts suffice, because complex sources have been refused by
  // now.
  if (target == host::mxLOGICAL_CLASS) {
    for (std::size_t k = 0; k < count; ++k) {
      if (std::isnan(elementOf(source, k, false))) {
        matlabError("MATLAB:nologicalnan", "NaN's cannot be converted to logicals.");
      }
    }
  }
  // The result takes the source's dimensions, so one linear index addresses the same element in
  // both. Char arrays have their own creation call, which takes no complexity flag; complex
  // sources cannot get this far with a char target.
  mxArray* result = target == host::mxCHAR_CLASS
                        ? host::mxCreateCharArray(host::mxGetNumberOfDimensions(source),
                                                  host::mxGetDimensions(source))
                        : host::mxCreateNumericArray(host::mxGetNumberOfDimensions(source),
                                                     host::mxGetDimensions(source), target,
                                                     complex ? host::mxCOMPLEX : host::mxREAL);
  for (std::size_t k = 0; k < count; ++k) {
    storeElement(result, k, false, elementOf(source, k, false));
    if (complex) storeElement(result, k, true, elementOf(source, k, true));
  }
  // Sparsity survives only for the double and logical targets; a sparse source converted to
  // another class gives a full array. The element loop needs no special case, since sparse arrays
  // keep dense storage here.
  if (host::mxIsSparse(source) &&
      (target == host::mxDOUBLE_CLASS || target == host::mxLOGICAL_CLASS)) {
    makeSparse(result);
  }
  return result;
}

// Each returned function carries its own copy of `target`, so one body serves every class
// registered in registerDefaultFunctions.
MatlabFunction conversionTo(mxClassID target) {
  return [target](int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    expectArguments(nrhs, 1, 1);
    plhs[0] = convert(prhs[0], target);
  };
}

// A lone format as MATLAB prints it without data: "%%" prints "%", a conversion without data
// prints nothing; backslashes are left as they are (line breaks arrive as real ones).
std::string loneFormat(const std::string& format) {
  // For example, "100%% in %5.2f s" becomes "100% in  s": the pair collapses to one sign, and the
  // conversion vanishes while the spaces around it stay.
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // The pair is tested before the conversion scan, and the extra step skips its second sign,
    // which would otherwise start a conversion of its own.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // a conversion: flags, width, precision, then its letter
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ 0#", format[j]) != nullptr) ++j;
    while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*')) ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*')) ++j;
    }
    if (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
    // A space is a valid flag, so "50% done" contains the conversion "% d" and prints "50one",
    // while "50% yes" has no conversion letter and is kept whole.
    if (j < format.size() && std::strchr("diouxXfeEgGcs", format[j]) != nullptr) {
      // i stops on the conversion letter and the loop's increment moves past it.
      i = j;
    } else {
      // i is left on the percent sign, so the characters scanned ahead are copied as ordinary text
      // by the next rounds. A percent sign at the very end also lands here.
      out.push_back('%');  // not a conversion: printed as written
    }
  }
  return out;
}

// A number as the command window shows it.
std::string numberText(long double value) {
  // At 15 significant digits the longest result, with sign, point and exponent, is far below 64
  // characters. 0.5 prints as "0.5"; the integer 123456789012345678 prints as
  // 1.23456789012346e+17.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(value));
  return buffer;
}

// The text an argument stands for in a message hole.
std::string holeText(const mxArray* argument) {
  // Text is tested first because a char array also passes hasElements, and 'A' would then appear
  // as 65.
  if (isText(argument)) return textOf(argument);
  // A number contributes the real part of its first element; an empty array has none and is
  // refused below.
  if (hasElements(argument) && host::mxGetNumberOfElements(argument) >= 1) {
    return numberText(elementOf(argument, 0, false));
  }
  matlabError("MATLAB:message:invalidArgument", "Message arguments must be text or numbers.");
}

// Built on first use and kept for the rest of the program, so messageFunction may hold a reference
// to a pattern while it fills the holes. Identifiers must match exactly, including case.
const std::map<std::string, std::string>& messageCatalog() {
  static const std::map<std::string, std::string> catalog = {
      {"Coder:MATLAB:singularMatrix", "Matrix is singular to working precision."},
      {"Coder:toolbox:int_forloop_overflow",
       "The loop variable of class {0} might overflow on the last iteration of the for loop. "
       "This could lead to an infinite loop."},
  };
  return catalog;
}

// The identifier and text of a "message" object; false for any other array.
bool readMessage(const mxArray* array, std::string& identifier, std::string& text) {
  // On false both output strings are left untouched, so messageArguments can go on to try the
  // other forms.
  if (array == nullptr || std::strcmp(host::mxGetClassName(array), "message") != 0) return false;
  const mxArray* value = objectValue(array);
  identifier = textOf(host::mxGetField(value, 0, "Identifier"));
  text = textOf(host::mxGetField(value, 0, "Text"));
  return true;
}

void lasterrFunction(int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  expectArguments(nrhs, 0, 1);
  // The old text is fetched before the new one is stored, so a call with an argument answers the
  // error it replaces.
  std::string previous = lastError();
  if (nrhs == 1) detail::setLastError(textOf(prhs[0]));
  plhs[0] = host::mxCreateString(previous.c_str());
}

void fprintfFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  expectArguments(nrhs, 1, 2);
  const mxArray* format = prhs[0];
  // With two arguments the first must be a file identifier, so a format followed by data is
  // refused. Identifiers 1 and 2 both print to the same command window.
  if (nrhs == 2) {
    double fid = host::mxGetScalar(prhs[0]);
    if (!host::mxIsNumeric(prhs[0]) || (fid != 1 && fid != 2)) {
      matlabError("MATLAB:FileIO:InvalidFid",
                  "Invalid file identifier. Use fopen to generate a valid file identifier.");
    }
    format = prhs[1];
  }
  if (!isText(format)) matlabError("MATLAB:fprintf:invalidFormat", "Format must be a character vector.");
  std::string text = loneFormat(textOf(format));
  detail::appendCommandWindow(text);
  // The count is in bytes of UTF-8 after loneFormat, so an accented letter can count as two and a
  // dropped conversion counts nothing.
  if (nlhs >= 1) plhs[0] = host::mxCreateDoubleScalar(static_cast<double>(text.size()));
}

void dispFunction(int, mxArray*[], int nrhs, mxArray* prhs[]) {
  expectArguments(nrhs, 1, 1);
  const mxArray* value = prhs[0];
  // An empty value prints nothing at all, not even a line break.
  if (host::mxIsEmpty(value)) return;
  if (isText(value)) {
    // one line per row of the char array
    std::size_t rows = host::mxGetM(value);
    std::size_t columns = host::mxGetN(value);
    const auto* codes = static_cast<const host::mxChar*>(host::mxGetData(value));
    for (std::size_t r = 0; r < rows; ++r) {
      std::u16string row;
      // Storage is column by column: the 2-by-3 array ['abc';'def'] lies in memory as a d b e c f,
      // so row 0 picks indexes 0, 2 and 4.
      for (std::size_t c = 0; c < columns; ++c) row.push_back(static_cast<char16_t>(codes[c * rows + r]));
      const mwSize dims[2] = {1, row.size()};
      // Each row becomes a temporary char array so that textOf can turn its 16-bit codes into
      // UTF-8. It is destroyed within the loop, so rows do not pile up for the frame to reclaim.
      mxArray* line = host::mxCreateCharArray(2, dims);
      if (!row.empty()) std::memcpy(host::mxGetData(line), row.data(), row.size() * sizeof(char16_t));
      std::string lineText = textOf(line);
      host::mxDestroyArray(line);
      detail::appendCommandWindow(lineText + "\n");
    }
    return;
  }
  if (hasElements(value) && !host::mxIsComplex(value)) {
    std::string line;
    // Elements come out in storage order on a single line, whatever the shape: [1 2;3 4] prints 1,
    // 3, 2, 4.
    for (std::size_t k = 0; k < host::mxGetNumberOfElements(value); ++k) {
      line += (k == 0 ? "" : "   ") + numberText(elementOf(value, k, false));
    }
    detail::appendCommandWindow(line + "\n");
    return;
  }
  matlabError("refhost:disp:unsupported",
              std::string("The host cannot display a value of class ") + host::mxGetClassName(value) + ".");
}

void messageFunction(int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  expectArguments(nrhs, 1, 16);
  if (!isText(prhs[0])) matlabError("MATLAB:message:invalidIdentifier", "A message identifier must be text.");
  std::string identifier = textOf(prhs[0]);
  auto found = messageCatalog().find(identifier);
  if (found == messageCatalog().end()) {
    matlabError("MATLAB:builtins:MessageNotFound", "Message ID '" + identifier + "' was not found.");
  }
  // fill the holes {0}, {1}, ... with the arguments after the identifier
  std::string text;
  const std::string& pattern = found->second;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A hole needs one or more digits and nothing else between its braces; "{}", "{a}" and an
    // unclosed brace are copied as they stand.
    std::size_t close = pattern.find('}', i);
    if (pattern[i] == '{' && close != std::string::npos && close > i + 1 &&
        pattern.find_first_not_of("0123456789", i + 1) == close) {
      int hole = std::stoi(pattern.substr(i + 1, close - i - 1));
      // Hole {0} takes prhs[1], because prhs[0] is the identifier. With the identifier alone nrhs
      // is 1, so {0} already fails here. Arguments that no hole asks for are ignored.
      if (hole + 1 >= nrhs) {
        matlabError("MATLAB:message:tooFewArguments",
                    "Too few arguments for message '" + identifier + "'.");
      }
      text += holeText(prhs[hole + 1]);
      // Scanning resumes after the closing brace of the pattern, so braces inside an inserted
      // argument are not taken for holes.
      i = close;
    } else {
      text.push_back(pattern[i]);
    }
  }
  plhs[0] = createMessage(identifier, text);
}

// The identifier and text that "warning" and "error" were given: a message object, a text, or
// an identifier and a format (printed as a lone format).
void messageArguments(const char* function, int nrhs, mxArray* prhs[], std::string& identifier,
                      std::string& text) {
  expectArguments(nrhs, 1, 2);
  if (nrhs == 1 && readMessage(prhs[0], identifier, text)) return;
  // A lone text is kept exactly as given, so "100%%" keeps both signs; after an identifier the
  // same text passes through loneFormat and becomes "100%".
  if (nrhs == 1 && isText(prhs[0])) {
    identifier.clear();
    text = textOf(prhs[0]);
    return;
  }
  if (nrhs == 2 && isText(prhs[0]) && isText(prhs[1])) {
    identifier = textOf(prhs[0]);
    text = loneFormat(textOf(prhs[1]));
    return;
  }
  matlabError(std::string("refhost:") + function + ":unsupported",
              std::string("The host's \"") + function +
                  "\" takes a message object, a text, or an identifier and a text.");
}

void warningFunction(int, mxArray*[], int nrhs, mxArray* prhs[]) {
  // warning('off', ...) and warning('on', ...) change a state the host does not keep
  if (nrhs >= 1 && isText(prhs[0])) {
    // This test has to precede messageArguments, which would read warning('off', id) as an
    // identifier and a format and record a warning. It looks at the first argument alone, however
    // many follow.
    std::string first = textOf(prhs[0]);
    if (first == "off" || first == "on") return;
  }
  std::string identifier;
  std::string text;
  messageArguments("warning", nrhs, prhs, identifier, text);
  detail::recordWarning(identifier, text);
}

void errorFunction(int, mxArray*[], int nrhs, mxArray* prhs[]) {
  std::string identifier;
  std::string text;
  messageArguments("error", nrhs, prhs, identifier, text);
  if (text.empty()) return;  // MATLAB's error with an empty message does nothing
  // The identifier travels with the text, so error(message(...)) raises the error under the
  // catalog identifier.
  matlabError(identifier, text);
}

void errordlgFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  expectArguments(nrhs, 0, 3);
  Dialog dialog{"This is the default error string.", "Error Dialog", "non-modal"};
  // Defaults give way by argument count, not by content: an argument that is not text replaces its
  // default with an empty string.
  if (nrhs >= 1) dialog.text = textOf(prhs[0]);
  if (nrhs >= 2) dialog.title = textOf(prhs[1]);
  if (nrhs >= 3) dialog.mode = textOf(prhs[2]);
  detail::recordDialog(dialog);
  // The answer is the number of dialogs on record, read after this one was recorded so that it is
  // included.
  if (nlhs >= 1) plhs[0] = host::mxCreateDoubleScalar(static_cast<double>(dialogs().size()));
}

}  // namespace

mxArray* createMessage(const std::string& identifier, const std::string& text) {
  const char* fields[2] = {"Identifier", "Text"};
  mxArray* value = host::mxCreateStructMatrix(1, 1, 2, fields);
  // Creating either string can run out of memory. The struct is then destroyed with the fields
  // already set, and the error goes on to the caller; on success the object returned by
  // createObject owns it.
  try {
    host::mxSetField(value, 0, "Identifier", host::mxCreateString(identifier.c_str()));
    host::mxSetField(value, 0, "Text", host::mxCreateString(text.c_str()));
    return createObject("message", value);
  } catch (const MatlabError&) {
    host::mxDestroyArray(value);
    throw;
  }
}

void detail::registerDefaultFunctions() {
  registerFunction("lasterr", lasterrFunction);
  registerFunction("fprintf", fprintfFunction);
  registerFunction("disp", dispFunction);
  for (mxClassID target : {host::mxDOUBLE_CLASS, host::mxSINGLE_CLASS, host::mxINT8_CLASS,
                           host::mxUINT8_CLASS, host::mxINT16_CLASS, host::mxUINT16_CLASS,
                           host::mxINT32_CLASS, host::mxUINT32_CLASS, host::mxINT64_CLASS,
                           host::mxUINT64_CLASS, host::mxLOGICAL_CLASS, host::mxCHAR_CLASS}) {
    // The registered name comes from the same lookup that convert uses in its error text, so the
    // two agree.
    registerFunction(host::mxArrayClassIDName(target), conversionTo(target));
  }
  registerFunction("message", messageFunction);
  registerFunction("warning", warningFunction);
  registerFunction("error", errorFunction);
  registerFunction("errordlg", errordlgFunction);
}

}  // namespace refhost
