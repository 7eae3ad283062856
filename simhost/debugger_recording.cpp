// The reference debugger's recording, coverage and decision counting: every operation stored
// in order into flat storage made when recording starts, per-chart counts of script lines and
// decisions, and per-chart tallies of one decision's outcomes.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "simhost/debugger_state.h"

namespace refhost {

namespace debugger {

namespace {

// Copies operations into two arrays allocated when recording starts, and keeps coverage and
// decision tallies in separate containers that grow as charts report. The functions that flip a
// switch end in updateObserving, which turns the switches into the flags of namespace host. Stored
// operations become DebugCalls only when debugRecording is read. The text bytes form one pool, so
// a long text may use the share of operations that have none.
inline constexpr std::size_t kTextBytesPerCall = 64;  // the text store's size per call

// One stored operation; its text lives in the text store.
struct Stored {
  // Only the pointer is kept, so the name must outlive the recording; string literals do.
  const char* op;
  int count;
  double numbers[kMaxNumbers];
  std::size_t textOffset, textLength;
  void* address;
  host::MarshalOut marshalOut;
  host::MarshalIn marshalIn;
  host::SimBlock* block;
};

// The first `size` calls and `textSize` characters are in use; the rest of both arrays is free
// room.
struct Recording {
  std::unique_ptr<Stored[]> calls;
  std::size_t capacity = 0, size = 0;
  std::unique_ptr<char[]> text;
  std::size_t textCapacity = 0, textSize = 0;
  std::size_t overflow = 0;
  // the stored calls as DebugCalls, rebuilt when read after a change
  std::vector<DebugCall> view;
  bool viewCurrent = true;
};

Recording& recording() {
  static Recording r;
  return r;
}

// In a decision's pair, first counts the zero outcomes and second the non-zero ones.
struct CoverageCounts {
  std::map<int, long> lines;
  std::map<int, std::pair<long, long>> decisions;
};

std::map<std::uint32_t, CoverageCounts>& coverage() {
  static std::map<std::uint32_t, CoverageCounts> counts;
  return counts;
}

// The counted decision's tallies by chart number; a chart's entry is made when it first
// reports, so that a step adds to its tally without allocating. The debugger hands out chart
// numbers from 1 up; a number beyond the bound (no debugger gave it) is not tallied.
inline constexpr std::uint32_t kTalliedChartBound = 1u << 16;
std::vector<DecisionTally>& tallies() {
  static std::vector<DecisionTally> byChart;
  return byChart;
}

}  // namespace

// Must run after every change of a switch, or the host flags go stale. Decision counting alone
// raises debug_observing but neither of the other two flags; coverage alone leaves debug_checking
// false.
void updateObserving() {
  const Switches& s = switches();
  host::debug_observing = s.recording || s.coverage || s.debugged || s.counting;
  host::debug_tracing = s.recording || s.coverage || s.debugged;
  host::debug_checking = s.recording || s.debugged;
  if (!keepsOperations()) forgetStepScopes();
}

void store(const Operation& operation) {
  Recording& r = recording();
  if (!switches().recording) return;
  std::size_t textLength = operation.text ? std::strlen(operation.text) : 0;
  // Nothing is stored in part. With capacity 2 the pool has 128 bytes: after one text of 128
  // characters, a second operation fits only without text. A later, shorter operation can still be
  // stored after a dropped one, so the recording may have gaps.
  if (r.size == r.capacity || r.textSize + textLength > r.textCapacity) {
    ++r.overflow;
    return;
  }
  Stored& s = r.calls[r.size++];
  s.op = operation.op;
  // Numbers beyond kMaxNumbers are cut off without counting as overflow.
  s.count = std::min(operation.count, kMaxNumbers);
  std::copy(operation.numbers, operation.numbers + s.count, s.numbers);
  s.textOffset = r.textSize;
  s.textLength = textLength;
  if (textLength) std::memcpy(r.text.get() + r.textSize, operation.text, textLength);
  r.textSize += textLength;
  s.address = operation.address;
  s.marshalOut = operation.marshalOut;
  s.marshalIn = operation.marshalIn;
  s.block = operation.block;
  r.viewCurrent = false;
}

void countLine(std::uint32_t chart, int line) {
  if (switches().coverage) ++coverage()[chart].lines[line];
}

void countDecision(std::uint32_t chart, int decision, int value) {
  if (!switches().coverage) return;
  auto& outcome = coverage()[chart].decisions[decision];
  if (value) ++outcome.second;
  else ++outcome.first;
}

void tallyDecision(std::uint32_t chart, int decision, int value) {
  const Switches& s = switches();
  if (!s.counting || decision != s.countedDecision || chart >= kTalliedChartBound) return;
  std::vector<DecisionTally>& byChart = tallies();
  // Chart 5 reporting first grows an empty vector to 6 entries, so the chart number is the index.
  if (chart >= byChart.size()) byChart.resize(std::size_t{chart} + 1);
  DecisionTally& tally = byChart[chart];
  if (value) ++tally.outcomeTrue;
  else ++tally.outcomeFalse;
  tally.last = value ? 1 : 0;
}

// Leaves the debugged switch alone; resetDebugger clears it beforehand so that updateObserving
// sees it off.
void resetRecordingAndCoverage() {
  Recording& r = recording();
  r = Recording{};
  coverage().clear();
  tallies().clear();
  switches().recording = false;
  switches().coverage = false;
  switches().counting = false;
  switches().countedDecision = 1;
  updateObserving();
}

}  // namespace debugger

using debugger::recording;

// Drops any earlier recording. With capacity 0 every operation counts as overflow.
void startDebugRecording(std::size_t capacity) {
  auto& r = recording();
  r.calls = std::make_unique<debugger::Stored[]>(capacity);
  r.capacity = capacity;
  r.size = 0;
  r.textCapacity = capacity * debugger::kTextBytesPerCall;
  r.text = std::make_unique<char[]>(r.textCapacity);
  r.textSize = 0;
  r.overflow = 0;
  r.view.clear();
  r.viewCurrent = true;
  debugger::switches().recording = true;
  debugger::updateObserving();
}

void stopDebugRecording() {
  debugger::switches().recording = false;
  debugger::updateObserving();
}

// The reference is to the one shared view: reading again after new operations rebuilds it from the
// start and invalidates its elements.
const std::vector<DebugCall>& debugRecording() {
  auto& r = recording();
  if (!r.viewCurrent) {
    r.view.clear();
    r.view.reserve(r.size);
    for (std::size_t k = 0; k < r.size; ++k) {
      const debugger::Stored& s = r.calls[k];
      DebugCall call;
      call.op = s.op;
      call.numbers.assign(s.numbers, s.numbers + s.count);
      call.text.assign(r.text.get() + s.textOffset, s.textLength);
      call.address = s.address;
      call.marshalOut = s.marshalOut;
      call.marshalIn = s.marshalIn;
      call.block = s.block;
      r.view.push_back(std::move(call));
    }
    r.viewCurrent = true;
  }
  return r.view;
}

// Keeps the arrays and the switch, so a running recording goes on in the same storage.
void clearDebugRecording() {
  auto& r = recording();
  r.size = 0;
  r.textSize = 0;
  r.overflow = 0;
  r.view.clear();
  r.viewCurrent = true;
}

std::size_t debugRecordingOverflow() { return recording().overflow; }

void setDebugCoverage(bool on) {
  debugger::switches().coverage = on;
  debugger::updateObserving();
}

// Totals survive switching on, even for another decision; only `last` returns to -1, meaning no
// outcome since then.
void setDecisionCounting(bool on, int decision) {
  debugger::Switches& s = debugger::switches();
  s.counting = on;
  s.countedDecision = decision;
  if (on)
    for (DecisionTally& tally : debugger::tallies()) tally.last = -1;
  debugger::updateObserving();
}

bool decisionCounting() { return debugger::switches().counting; }

DecisionTally decisionTally(std::uint32_t chartNumber) {
  const std::vector<DecisionTally>& byChart = debugger::tallies();
  return chartNumber < byChart.size() ? byChart[chartNumber] : DecisionTally{};
}

// Looks up with find, since operator[] would create an entry for a chart that never reported. The
// maps give lines and decisions in ascending order.
Coverage coverageOfChart(std::uint32_t chartNumber) {
  Coverage result;
  auto found = debugger::coverage().find(chartNumber);
  if (found == debugger::coverage().end()) return result;
  for (const auto& [line, count] : found->second.lines) result.lines.emplace_back(line, count);
  for (const auto& [decision, outcome] : found->second.decisions)
    result.decisions.emplace_back(decision, outcome);
  return result;
}

}  // namespace refhost
