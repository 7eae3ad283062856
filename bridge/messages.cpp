// The message channels besides the raise: block error status, the command window, warnings
// and the failed-assertion report.
#include <cstring>

#include "bridge/bounded_text.h"
#include "bridge/error_trap.h"
#include "bridge/matlab_call.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace quarvelin {

// Composes prefix + text and leaves the buffer itself as the root block's error status;
// answers the buffer. Does not unwind.
const char* reportBlockError(host::SimBlock* block, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  composeMessageV(format, arguments);
  va_end(arguments);
  host::setErrorStatus(host::rootBlock(block), messageText());
  return messageText();
}

// The block error for an S-function method that must not be called directly.
void reportDirectCall(host::SimBlock* block, const char* method, const char* module) {
  reportBlockError(block, "%s in %s should never be called directly", method, module);
}

namespace {

// The length of `text` without a UTF-8 character that a cut left incomplete at its end.
std::size_t lengthOfWholeCharacters(const char* text, std::size_t length) {
  if (length == 0) return 0;
  std::size_t start = length - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return start + needed > length ? start : length;
}

// Doubles every "%" of `text` into `escaped` (size bytes in all), so that "fprintf" prints it
// literally. Only a copy that does not fit is cut: between whole pairs, never leaving a lone
// "%", and between whole UTF-8 characters.
void doublePercentSigns(const char* text, char* escaped, std::size_t size) {
  std::size_t out = 0;
  bool cut = false;
  for (const char* c = text; *c != '\0'; ++c) {
    std::size_t needed = *c == '%' ? 2 : 1;
    if (out + needed > size - 1) {
      cut = true;
      break;
    }
    escaped[out++] = *c;
    if (*c == '%') escaped[out++] = '%';
  }
  escaped[cut ? lengthOfWholeCharacters(escaped, out) : out] = '\0';
}

}  // namespace

// Formats at most 1023 characters and prints them in the MATLAB command window through
// "fprintf" (trapped); raises the call's message when printing fails.
void printToCommandWindow(const char* format, ...) {
  // one byte more than is printed, so that a text too long to print shows as one the escaping
  // has to cut
  char text[kCommandWindowBufferSize + 1];
  std::va_list arguments;
  va_start(arguments, format);
  formatIntoV(text, sizeof text, format, arguments);
  va_end(arguments);

  char escaped[kCommandWindowBufferSize];
  doublePercentSigns(text, escaped, sizeof escaped);

  host::mxArray* printArguments[2] = {host::mxCreateDoubleScalar(1.0),
                                      host::mxCreateString(escaped)};
  host::mxArray* noResult[1] = {nullptr};
  int status = callMatlabTrapped(0, noResult, 2, printArguments, "fprintf");
  host::mxDestroyArray(printArguments[0]);
  host::mxDestroyArray(printArguments[1]);
  if (noResult[0] != nullptr) host::mxDestroyArray(noResult[0]);
  if (status != 0) raiseError();
}

// Formats at most 4095 characters (no prefix) and issues them as a MATLAB warning.
void issueWarning(const char* format, ...) {
  char text[kWarningBufferSize];
  std::va_list arguments;
  va_start(arguments, format);
  formatIntoV(text, sizeof text, format, arguments);
  va_end(arguments);
  host::mexWarnMsgTxt(text);
}

// Prints the assertion report (file, line, the tab-indented expression) to the command
// window, then raises `message`, or the expression text when no message is given. Both go in
// as text, never as a format.
void assertionFailed(const char* expression, const char* file, int line, const char* message) {
  printToCommandWindow("failed sf_assertion in %s at line %d:\n\t%s\n", file, line, expression);
  raiseError("%s", message != nullptr ? message : expression);
}

}  // namespace quarvelin
