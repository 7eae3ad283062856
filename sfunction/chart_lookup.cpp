// The chart lookup: asks MATLAB which machine and chart a block shows and hands the method to
// the machine's chart dispatch.
#include <cstring>

#include "bridge/error_trap.h"
#include "bridge/integer_conversion.h"
#include "machine/Quarvelin_sfun.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

constexpr std::size_t kMachineNameSize = 1000;    // 999 characters
constexpr std::size_t kSpecializationSize = 1024;  // 1023 characters
constexpr std::size_t kLongPathLimit = 900;        // longer chart names are shown by their end

// Reads a text answer into `buffer` (zero-filled first: an answer that is not text reads as "").
void readAnswerText(const host::mxArray* answer, char* buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  if (answer != nullptr) host::mxGetString(answer, buffer, static_cast<host::mwSize>(size));
}

void destroyAll(host::mxArray* const* arrays, int count) {
  for (int k = 0; k < count; ++k)
    if (arrays[k] != nullptr) host::mxDestroyArray(arrays[k]);
}

// "sfprivate" "get_sfun_block_specialization": the block's specialization text.
void readSpecialization(host::SimBlock* block, int specializationFlag, char* buffer,
                        std::size_t size) {
  host::mxArray* inputs[3] = {host::mxCreateString("get_sfun_block_specialization"),
                              host::mxCreateDoubleScalar(host::blockHandle(block)),
                              host::mxCreateDoubleScalar(static_cast<double>(specializationFlag))};
  host::mxArray* answer[1] = {nullptr};
  host::mexCallMATLAB(1, answer, 3, inputs, "sfprivate");
  readAnswerText(answer[0], buffer, size);
  destroyAll(answer, 1);
  destroyAll(inputs, 3);
}

// "sfprivate" "get_machine_and_chart_file_number": the machine name and the chart file number.
std::uint32_t readMachineAndChart(host::SimBlock* block, char* machineName, std::size_t size) {
  host::mxArray* inputs[2] = {host::mxCreateString("get_machine_and_chart_file_number"),
                              host::mxCreateDoubleScalar(host::blockHandle(block))};
  host::mxArray* answers[2] = {nullptr, nullptr};
  host::mexCallMATLAB(2, answers, 2, inputs, "sfprivate");
  readAnswerText(answers[0], machineName, size);
  std::uint32_t chartFileNumber = answers[1] != nullptr ? toUint32(host::mxGetScalar(answers[1])) : 0;
  destroyAll(answers, 2);
  destroyAll(inputs, 2);
  return chartFileNumber;
}

[[noreturn]] void raiseChartNotPresent(host::SimBlock* block) {
  const char* path = host::blockPath(block);
  const char* slash = std::strchr(path, '/');
  const char* chartName = slash != nullptr ? slash + 1 : path;
  const std::size_t length = std::strlen(chartName);
  if (length >= kLongPathLimit)
    raiseError("The chart name ...%s is not present in the compiled state machine. Cannot "
               "continue simulation.",
               chartName + (length - kLongPathLimit));
  raiseError("The chart name %s is not present in the compiled state machine. Cannot continue "
             "simulation.",
             chartName);
}

}  // namespace

// Runs `method` of the chart that MATLAB says the block shows, through the machine's chart
// dispatch; raises the chart-not-present message when the machine does not take it. The texts
// are read into buffers of this frame before the chart runs, so a raise inside the chart leaves
// nothing of this lookup behind.
void lookUpChart(host::SimBlock* block, std::int32_t method, int specializationFlag) {
  char specialization[kSpecializationSize];
  readSpecialization(block, specializationFlag, specialization, sizeof specialization);
  char machineName[kMachineNameSize];
  std::uint32_t chartFileNumber = readMachineAndChart(block, machineName, sizeof machineName);
  if (!dispatchChartMethod(block, machineName, chartFileNumber, specialization, method, nullptr))
    raiseChartNotPresent(block);
}

}  // namespace quarvelin
