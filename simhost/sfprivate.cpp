// The host's MATLAB function "sfprivate": the block look-ups answered from the live reference
// blocks, and the conversion of a chart's raw SimState to its high form and back.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simhost/simulation_functions.h"

namespace refhost {

namespace {

// Serves the "sfprivate" commands: two look-ups read the configuration of a live block found by
// its handle, and two conversions turn a raw cell state into a named struct and back. The entry
// point logs the command, raises a failure if a test stored one for it, and then dispatches. Both
// conversions take their datum names and order from varInfoNames, which is what makes them
// inverses of each other. The stored failures, the call log and the count of dropped calls are
// static and last until resetSfprivate.
std::map<std::string, std::string>& failures() {
  static std::map<std::string, std::string> texts;
  return texts;
}

// Holds at most kRecordCapacity calls; later ones are only counted in droppedCalls.
std::vector<SfprivateCall>& calls() {
  static std::vector<SfprivateCall> record;
  return record;
}
std::size_t& droppedCalls() {
  static std::size_t dropped = 0;
  return dropped;
}

[[noreturn]] void fail(const std::string& text) { matlabError("sfprivate:argument", text); }

// The live block with the handle argument; fails when no block has it.
Block& blockOf(const host::mxArray* handle, const std::string& command) {
  double value = functions::scalarArgument(handle, "block handle");
  Block* block = Block::withHandle(value);
  // std::to_string prints a double with six decimals, so handle 2 appears in the message as
  // 2.000000.
  if (!block) fail("sfprivate " + command + ": no block has the handle " + std::to_string(value) + ".");
  return *block;
}

// The datum names of a SimState info: info.varInfo(k).name, checked to be usable field names
// and distinct.
std::vector<std::string> varInfoNames(const host::mxArray* info, const std::string& command) {
  if (!info || !host::mxIsStruct(info) || host::mxGetNumberOfElements(info) != 1)
    fail("sfprivate " + command + ": the SimState info must be a 1-by-1 struct.");
  const host::mxArray* varInfo = host::mxGetField(info, 0, "varInfo");
  if (!varInfo || !host::mxIsStruct(varInfo))
    fail("sfprivate " + command + ": the SimState info has no struct field 'varInfo'.");
  std::vector<std::string> names;
  // Used only to detect repeats. The order that matters, that of varInfo, is kept in names.
  std::set<std::string> seen;
  // A varInfo with no elements is accepted and gives an empty list, which then calls for a 0-by-1
  // raw state.
  std::size_t count = host::mxGetNumberOfElements(varInfo);
  for (std::size_t k = 0; k < count; ++k) {
    const host::mxArray* name = host::mxGetField(varInfo, k, "name");
    // The message counts from 1 as MATLAB does, so k = 0 is reported as varInfo(1).
    if (!functions::isText(name))
      fail("sfprivate " + command + ": varInfo(" + std::to_string(k + 1) + ").name is not text.");
    std::string text = functions::textArgument(name, "datum name");
    // MATLAB names have at most 63 characters and start with a letter. The empty test comes first
    // so that text[0] is read only when there is a character.
    bool valid = !text.empty() && text.size() <= 63 &&
                 ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    for (char c : text)
      valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_');
    if (!valid) fail("sfprivate " + command + ": '" + text + "' is not a valid datum name.");
    // insert reports false for a name already seen. Two data with one name would share a single
    // struct field, and one value would be lost on the way back.
    if (!seen.insert(text).second)
      fail("sfprivate " + command + ": the datum name '" + text + "' appears twice.");
    names.push_back(text);
  }
  return names;
}

// "chart_simctx_raw2high" (handle, raw N-by-1 cell, info): a 1-by-1 struct with one field per
// datum, named by the var-info names, holding a copy of the datum's raw cell.
void raw2high(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  const std::string command = "chart_simctx_raw2high";
  if (nrhs < 4) fail("sfprivate " + command + " needs a handle, a raw state and an info.");
  // Called for its check alone: the handle must be a real scalar, but no block is looked up.
  functions::scalarArgument(prhs[1], "block handle");
  const host::mxArray* raw = prhs[2];
  // Read before the raw state is checked, because the number of names sets the row count that
  // state must have.
  std::vector<std::string> names = varInfoNames(prhs[3], command);
  if (!raw || !host::mxIsCell(raw) || host::mxGetNumberOfDimensions(raw) != 2 ||
      host::mxGetN(raw) != 1 || host::mxGetM(raw) != names.size())
    fail("sfprivate " + command + ": the raw state must be a " + std::to_string(names.size()) +
         "-by-1 cell array.");
  // These pointers refer to the strings in names, so names must not change until the struct has
  // been created.
  std::vector<const char*> fields;
  for (const std::string& name : names) fields.push_back(name.c_str());
  host::mxArray* high =
      host::mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), fields.data());
  for (std::size_t k = 0; k < names.size(); ++k) {
    const host::mxArray* value = host::mxGetCell(raw, k);
    // The input belongs to the caller, so the struct gets its own copy and owns it. An unset cell
    // leaves its field unset.
    if (value) host::mxSetFieldByNumber(high, 0, static_cast<int>(k), host::mxDuplicateArray(value));
  }
  functions::answerFirst(nlhs, plhs, high);
}

// "chart_simctx_high2raw" (handle, high, info): the raw N-by-1 cell that raw2high made `high` of.
void high2raw(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  const std::string command = "chart_simctx_high2raw";
  if (nrhs < 4) fail("sfprivate " + command + " needs a handle, a high state and an info.");
  functions::scalarArgument(prhs[1], "block handle");
  const host::mxArray* high = prhs[2];
  std::vector<std::string> names = varInfoNames(prhs[3], command);
  if (!high || !host::mxIsStruct(high) || host::mxGetNumberOfElements(high) != 1)
    fail("sfprivate " + command + ": the high state must be a 1-by-1 struct.");
  // Equal counts, distinct names and the search below together prove that the struct has exactly
  // the described fields, with none left over.
  if (host::mxGetNumberOfFields(high) != static_cast<int>(names.size()))
    fail("sfprivate " + command + ": the high state has " +
         std::to_string(host::mxGetNumberOfFields(high)) + " fields, the info describes " +
         std::to_string(names.size()) + ".");
  // Fields are matched by name, so their order in the struct is free. For info names a, b and
  // struct fields b, a the positions are {1, 0}, and the first cell still receives a. Finding them
  // all before the cell array is created means a missing field fails with nothing allocated.
  std::vector<int> positions;
  for (const std::string& name : names) {
    int position = host::mxGetFieldNumber(high, name.c_str());
    if (position < 0) fail("sfprivate " + command + ": the high state has no field '" + name + "'.");
    positions.push_back(position);
  }
  host::mxArray* raw = host::mxCreateCellMatrix(names.size(), 1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const host::mxArray* value = host::mxGetFieldByNumber(high, 0, positions[k]);
    if (value) host::mxSetCell(raw, k, host::mxDuplicateArray(value));
  }
  functions::answerFirst(nlhs, plhs, raw);
}

}  // namespace

namespace functions {

void sfprivate(int nlhs, host::mxArray* plhs[], int nrhs, host::mxArray* prhs[]) {
  if (nrhs < 1 || !isText(prhs[0])) fail("sfprivate: the first argument must be a command text.");
  std::string command = textArgument(prhs[0], "command");
  // A missing or non-numeric handle is logged as 0 instead of failing here; the commands do their
  // own checks.
  double handle = nrhs >= 2 && prhs[1] && host::mxIsNumeric(prhs[1]) ? host::mxGetScalar(prhs[1]) : 0;
  // Logged before the failure test and the dispatch, so failed and unknown commands count as calls
  // too.
  if (calls().size() < kRecordCapacity) calls().push_back({command, handle});
  else ++droppedCalls();
  auto failure = failures().find(command);
  // A stored failure comes ahead of the command's own argument checks, so it is raised even for a
  // call with bad arguments.
  if (failure != failures().end()) matlabError("sfprivate:failure", failure->second);

  if (command == "get_sfun_block_specialization") {
    if (nrhs < 2) fail("sfprivate " + command + " needs a block handle.");
    Block& block = blockOf(prhs[1], command);
    // The flag must be a real scalar if given, but its value has no effect on the answer.
    if (nrhs >= 3) scalarArgument(prhs[2], "specialization flag");
    answerFirst(nlhs, plhs, host::mxCreateString(block.config().specialization.c_str()));
    return;
  }
  if (command == "get_machine_and_chart_file_number") {
    if (nrhs < 2) fail("sfprivate " + command + " needs a block handle.");
    Block& block = blockOf(prhs[1], command);
    answerFirst(nlhs, plhs, host::mxCreateString(block.config().machineName.c_str()));
    // The second output is written only on request, since plhs has no slot for it otherwise.
    if (nlhs >= 2) plhs[1] = host::mxCreateDoubleScalar(block.config().chartFileNumber);
    return;
  }
  if (command == "chart_simctx_raw2high") return raw2high(nlhs, plhs, nrhs, prhs);
  if (command == "chart_simctx_high2raw") return high2raw(nlhs, plhs, nrhs, prhs);
  fail("sfprivate: unknown command '" + command + "'.");
}

void resetSfprivate() {
  failures().clear();
  calls().clear();
  droppedCalls() = 0;
}

}  // namespace functions

// An empty text removes the failure, so the command answers normally again; another text replaces
// the earlier one.
void setSfprivateFailure(const std::string& command, const std::string& errorText) {
  if (errorText.empty()) failures().erase(command);
  else failures()[command] = errorText;
}

const std::vector<SfprivateCall>& sfprivateCalls() { return calls(); }
std::size_t sfprivateCallsDropped() { return droppedCalls(); }

}  // namespace refhost
