// The port access guard: input signals for chart code, with a modal report of a wrong access;
// output signals, and the same report for a step that a missing output kept from running.
#include <cstdio>

#include "gateway/simulink.h"

namespace quarvelin {
namespace {

// The fault texts, each formatted into a buffer allocated for it with mxMalloc; null when the
// memory cannot be had. The caller frees the buffer. The one-based port of a wrong index is
// wider than int, so that the largest index shows as one past the int range, not overflowed.
char* formatPortRangeText(const char* sfunction, const char* path, long long port, int count) {
  static const char kFormat[] =
      "S-function '%s' in block '%s' is attempting to access the signal from input port '%lld' in "
      "one its methods. However, the S-function's mdlInitializeSizes routine has configured the "
      "block to have only %d input port(s). The incorrect access will cause a segmentation "
      "violation. Please verify that all calls to ssGetInputPort[Real]Signal[Ptrs]() are using "
      "port indices in the range [0..%d].\n";
  int length = std::snprintf(nullptr, 0, kFormat, sfunction, path, port, count, count - 1);
  if (length < 0) return nullptr;
  auto* text = static_cast<char*>(host::mxMalloc(static_cast<std::size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  std::snprintf(text, static_cast<std::size_t>(length) + 1, kFormat, sfunction, path, port, count,
                count - 1);
  return text;
}

char* formatFeedThroughText(const char* sfunction, const char* path, int port) {
  static const char kAdvice[] =
      "Please verify that the ssSetInputPortDirectFeedThrough is declared in mdlInitializeSizes "
      "and the direct feedthrough flag is set to one when accessing the input port signals in the "
      "mdlOutputs and/or mdlGetTimeOfNextVarHit method(s).";
  static const char kFormat[] =
      "S-function '%s' in block '%s' is attempting to access the signal from input port '%d' in "
      "one its methods. However, the S-function's mdlInitializeSizes routine did not register the "
      "ssSetInputPortDirectFeedThrough macro or the direct feedthrough flag has been set to zero. "
      "This will cause a segmentation violation. %s";
  int length = std::snprintf(nullptr, 0, kFormat, sfunction, path, port, kAdvice);
  if (length < 0) return nullptr;
  auto* text = static_cast<char*>(host::mxMalloc(static_cast<std::size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  std::snprintf(text, static_cast<std::size_t>(length) + 1, kFormat, sfunction, path, port, kAdvice);
  return text;
}

char* formatMissingOutputText(const char* sfunction, const char* path, int port) {
  static const char kFormat[] =
      "S-function '%s' in block '%s' has no signal at output port '%d'; its step was not run.";
  int length = std::snprintf(nullptr, 0, kFormat, sfunction, path, port);
  if (length < 0) return nullptr;
  auto* text = static_cast<char*>(host::mxMalloc(static_cast<std::size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  std::snprintf(text, static_cast<std::size_t>(length) + 1, kFormat, sfunction, path, port);
  return text;
}

// Marks the block fatally wrong and shows `text` (freed here) in MATLAB's modal error dialog.
void reportFault(host::SimBlock* block, char* text) {
  host::setFatalErrorFlag(block);
  host::mxArray* inputs[3] = {host::mxCreateString(text), host::mxCreateString("Fatal Error"),
                              host::mxCreateString("modal")};
  host::mxFree(text);
  host::mxArray* noResult[1] = {nullptr};
  host::mexCallMATLAB(0, noResult, 3, inputs, "errordlg");
  for (host::mxArray* input : inputs) host::mxDestroyArray(input);
  if (noResult[0] != nullptr) host::mxDestroyArray(noResult[0]);
}

}  // namespace

// The doubles of input port `portIndex` (0-based), or null after reporting a wrong index or a
// port without a signal. Raises nothing: the dialog and the fatal-error flag are its report.
double* guardedInputPortSignal(host::SimBlock* block, int portIndex) {
  return guardedInputPortSignal(block, portIndex, host::inputPortCount(block));
}

// The guard's report of a wrong access: the range text for an index outside [0, portCount),
// the feed-through text for a port in range (the host gave it no signal). No dialog when the
// memory for the text cannot be had. Answers null.
double* reportInputPortFault(host::SimBlock* block, int portIndex, int portCount) {
  char* text = nullptr;
  if (portIndex < 0 || portIndex >= portCount) {
    text = formatPortRangeText(host::sfunctionName(block), host::blockPath(block),
                               static_cast<long long>(portIndex) + 1, portCount);
  } else {
    text = formatFeedThroughText(host::sfunctionName(block), host::blockPath(block), portIndex + 1);
  }
  if (text != nullptr) reportFault(block, text);
  return nullptr;
}

// The doubles of output port `portIndex` (0-based), or null when the block has no such port or
// the host provides no signal for it. Reports nothing: each caller decides what a missing
// output means for it.
double* providedOutputPortSignal(host::SimBlock* block, int portIndex) {
  return providedOutputPortSignal(block, portIndex, host::outputPortCount(block));
}

// Reports a step left unrun because output port `portIndex` (0-based) has no signal: the
// fatal-error flag and the modal dialog of the input guard, the port shown one-based; no
// dialog when the memory for the text cannot be had.
void reportMissingOutputSignal(host::SimBlock* block, int portIndex) {
  char* text = formatMissingOutputText(host::sfunctionName(block), host::blockPath(block),
                                       portIndex + 1);
  if (text != nullptr) reportFault(block, text);
}

}  // namespace quarvelin
