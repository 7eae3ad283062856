// The reference host's Simulink block (SimBlock) and the driver that calls the module for it
// as Simulink does; and the reference debugger run-time's controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/simblock.h"

namespace refhost {

// How a test or the simulator configures one block. Everything the host answers comes from here.
struct BlockConfig {
  std::string sfunctionName = "Quarvelin_sfun";
  std::string path = "Quarvelin/Chart";
  std::string machineName = "Quarvelin";  // what "sfprivate" answers for this block
  double chartFileNumber = 2;
  std::string specialization = "3tn5ZQS20tf3AyB29oPFhE";
  double handle = 1.0;                  // blockHandle(), service 21
  std::vector<int> inputWidths = {4, 1, 1};
  std::vector<int> outputWidths = {1, 4};  // output port 0 is not a data output
  std::vector<bool> inputHasSignal;        // empty: every input has one
  double sampleTime = -1;                  // -1 inherited, 0 continuous
  int runMode = 0;                         // 2 with buildKind 1, 3 or 4: code generation; 3: external mode
  int buildKind = 0;
  bool hostServiceEntry = true;
  bool dworkInfo = true;
  bool rtwWriterEntry = true;
  std::uint32_t hostFlags = 0;
  int instanceSupportWord = 0;
  unsigned simStateCompliance = 3;  // the 4-bit field in bits 4..7 of blockFlags
};

// One host service request as the block received it.
struct ServiceRequest {
  int code;
  int value;
  std::string detail;  // what the pointer carried, rendered as text ("" when none)
};

class Block {
 public:
  explicit Block(BlockConfig config = {});
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  host::SimBlock* sim();  // the record handed to the module
  BlockConfig& config();

  // signals (the block owns their storage)
  std::vector<double>& input(int port);
  std::vector<double>& output(int port);
  // dialog parameters: the block owns them (persistent arrays); a set replaces the old one
  void setDialogParameters(std::vector<host::mxArray*> parameters);
  void setDialogParameter(int index, host::mxArray* parameter);
  void setRunTimeParameterNeedsUpdate(int index, bool needsUpdate);

  // time as the host marks it for the next call
  void setTime(double currentTime, double stepStartTime, bool majorTimeStep);

  // what the module did to the block
  const std::string& errorStatus() const;  // copied when a mexFunction call returns
  void clearErrorStatus();
  bool fatalErrorFlag() const;
  const std::vector<ServiceRequest>& serviceRequests() const;
  void clearServiceRequests();
  std::uint32_t checksum(int k) const;
  std::uint32_t options() const;
  std::uint32_t blockFlags() const;
  host::mxArray* simStateSlot() const;
  void* userData() const;
  host::BlockMethods& methods();
  // the code-generation record pairs written through the writer entry
  struct RtwPair {
    int valueType;
    std::string name;
    std::string value;
    int dataType, rows, columns;
  };
  const std::vector<RtwPair>& rtwPairs() const;

  // Calls mexFunction with this block and the flag, as Simulink does (negative nlhs, the block
  // in plhs[1], the flag in prhs[3]); copies the error status when the call returns.
  // Answers the host-level outcome (a MATLAB error that ended the call).
  struct Outcome {
    bool failed;
    std::string error;
  };
  Outcome call(double flag);

 private:
  struct State;
  State* state_;
};

// --- the reference debugger run-time
struct DebugCall {
  std::string op;                // operation name without the "debug_" prefix
  std::vector<double> numbers;   // its numeric arguments in order
  std::string text;              // its text argument, if any
};
// Recording: every debug_ operation is appended, in order, into storage made beforehand.
void startDebugRecording(std::size_t capacity = 1 << 16);
void stopDebugRecording();
const std::vector<DebugCall>& debugRecording();
void clearDebugRecording();
// Makes one instance "debugged": its operations go through `onOperation`, which may raise
// through the module's error trap or call a marshal-in callback, as a breakpoint would.
void setDebuggedInstance(std::uint32_t chart, std::uint32_t instance,
                         std::function<void(const DebugCall&)> onOperation);
void clearDebuggedInstance();
// Coverage as the debugger saw it: script lines run and decision outcomes, per chart number.
struct Coverage {
  std::vector<std::pair<int, long>> lines;                      // (line, count)
  std::vector<std::pair<int, std::pair<long, long>>> decisions; // (decision, (false, true))
};
Coverage coverageOfChart(std::uint32_t chartNumber);
void resetDebugger();

}  // namespace refhost
