// The reference block: its configuration, the storage it owns and what tests read back.
#include <algorithm>
#include <utility>

#include "bindings/reference/reference_host.h"
#include "simhost/block_state.h"

namespace refhost {

namespace {

// Every live block, in construction order; "sfprivate" finds blocks here by handle.
std::vector<Block*>& liveBlocks() {
  // Built on first use, so a Block constructed during another file's static initialization still
  // finds a usable list.
  static std::vector<Block*> blocks;
  return blocks;
}

// Makes an array the host keeps across MEX calls (a no-op for null).
void keep(host::mxArray* array) {
  // An array made during a MEX call is otherwise reclaimed when that call returns, and the block
  // would be left holding a dangling pointer.
  if (array) host::mexMakeArrayPersistent(array);
}

}  // namespace

Block::Block(BlockConfig config) : state_(new BlockState) {
  BlockState& s = *state_;
  s.owner = this;
  s.config = std::move(config);
  // Both records carry the same state and the same root, and the root names itself as root, so
  // either one leads to one BlockState. Their addresses still differ, which is how blockPath tells
  // the model from the block. The config has to be moved in first because the flags are read from
  // it.
  s.record = host::SimBlock{&s, &s.root, nullptr, s.config.hostFlags};
  s.root = host::SimBlock{&s, &s.root, nullptr, s.config.hostFlags};
  // A negative width counts as 0: widths {3, -1} give one port of three zeros and one empty port,
  // and both are counted as ports.
  for (int width : s.config.inputWidths) s.inputs.emplace_back(std::max(width, 0), 0.0);
  for (int width : s.config.outputWidths) s.outputs.emplace_back(std::max(width, 0), 0.0);
  s.inputOptim.assign(s.inputs.size(), 0);
  s.outputOptim.assign(s.outputs.size(), 0);
  s.inputExpressionable.assign(s.inputs.size(), false);
  // Bits 4 to 7 take the low four bits of the compliance value and bit 0 the dimensions setting;
  // compliance 2 with dimensions gives 0x21.
  s.blockFlags = ((s.config.simStateCompliance & 0xFu) << 4) |
                 (s.config.portMethodsTakeDimensions ? 1u : 0u);
  s.nextTypeId = s.config.firstRegisteredTypeId;
  liveBlocks().push_back(this);
  if (!isFunctionRegistered("sfprivate") || !isFunctionRegistered("sf"))
    registerSimulationFunctions();
}

// Leaves the live list first, so withHandle can't find a block being torn down, then destroys the
// arrays the block owns. The state goes last because the other steps read through it.
Block::~Block() {
  auto& blocks = liveBlocks();
  blocks.erase(std::remove(blocks.begin(), blocks.end(), this), blocks.end());
  for (host::mxArray* parameter : state_->dialogParameters)
    if (parameter) host::mxDestroyArray(parameter);
  if (state_->simStateSlot) host::mxDestroyArray(state_->simStateSlot);
  releaseCallArguments(*state_);
  delete state_;
}

// Searches in construction order, so when two live blocks share a handle the older one is
// returned; null when none matches.
Block* Block::withHandle(double handle) {
  for (Block* block : liveBlocks())
    if (block->state_->config.handle == handle) return block;
  return nullptr;
}

host::SimBlock* Block::sim() { return &state_->record; }
host::SimBlock* Block::rootSim() { return &state_->root; }
BlockConfig& Block::config() { return state_->config; }

// Gives the same storage whose address inputPortSignal hands to the module, so resizing it can
// invalidate a pointer the module holds. A port outside the list throws std::out_of_range.
std::vector<double>& Block::input(int port) { return state_->inputs.at(port); }
std::vector<double>& Block::output(int port) { return state_->outputs.at(port); }

// Takes ownership of the arrays. The old ones are destroyed before the new list is stored, so the
// new list must not contain an array the block already holds.
void Block::setDialogParameters(std::vector<host::mxArray*> parameters) {
  for (host::mxArray* old : state_->dialogParameters)
    if (old) host::mxDestroyArray(old);
  for (host::mxArray* parameter : parameters) keep(parameter);
  state_->dialogParameters = std::move(parameters);
  // Flags of indexes that remain keep their value; added ones start as false.
  state_->runTimeNeedsUpdate.resize(state_->dialogParameters.size(), false);
}

void Block::setDialogParameter(int index, host::mxArray* parameter) {
  auto& parameters = state_->dialogParameters;
  if (index < 0) return;
  // Skipped indexes become null: setting index 4 on a list of two gives five entries, with 2 and 3
  // null.
  if (static_cast<std::size_t>(index) >= parameters.size()) parameters.resize(index + 1, nullptr);
  // Setting the array already in the slot must not destroy it, since it is stored again below.
  if (parameters[index] && parameters[index] != parameter) host::mxDestroyArray(parameters[index]);
  keep(parameter);
  parameters[index] = parameter;
  state_->runTimeNeedsUpdate.resize(parameters.size(), false);
}

void Block::setRunTimeParameterNeedsUpdate(int index, bool needsUpdate) {
  if (index < 0) return;
  auto& flags = state_->runTimeNeedsUpdate;
  // The flags can outgrow the parameters here, but the next parameter setter cuts them back to the
  // parameter count, so set parameters first and flags afterwards.
  if (static_cast<std::size_t>(index) >= flags.size()) flags.resize(index + 1, false);
  flags[index] = needsUpdate;
}

int Block::runTimeParameterCount() const { return state_->runTimeParameterCount; }

void Block::setTime(double currentTime, double stepStartTime, bool majorTimeStep) {
  state_->currentTime = currentTime;
  state_->stepStartTime = stepStartTime;
  state_->majorTimeStep = majorTimeStep;
}

void Block::setPortMethodArguments(int port, int value, std::vector<int> dimensions,
                                   double period, double offset) {
  state_->methodPortIndex = port;
  state_->proposedPortValue = value;
  state_->proposedDimensions = std::move(dimensions);
  state_->proposedPeriod = period;
  state_->proposedOffset = offset;
}

// This is the copy Block::call took as the module returned; currentErrorStatus reads the live
// pointer instead, so the module's text must still exist then.
const std::string& Block::errorStatus() const { return state_->errorStatusCopy; }
std::string Block::currentErrorStatus() const {
  return state_->root.errorStatus ? std::string(state_->root.errorStatus) : std::string();
}
void Block::clearErrorStatus() {
  state_->errorStatusCopy.clear();
  state_->root.errorStatus = nullptr;
  state_->record.errorStatus = nullptr;
}
bool Block::fatalErrorFlag() const { return state_->fatalError; }
const std::vector<ServiceRequest>& Block::serviceRequests() const { return state_->requests; }
std::size_t Block::serviceRequestsDropped() const { return state_->requestsDropped; }
void Block::clearServiceRequests() {
  state_->requests.clear();
  state_->requestsDropped = 0;
}
std::uint32_t Block::checksum(int k) const { return (k >= 0 && k < 4) ? state_->checksums[k] : 0; }
std::uint32_t Block::options() const { return state_->options; }
std::uint32_t Block::blockFlags() const { return state_->blockFlags; }
void Block::setBlockFlags(std::uint32_t value) { state_->blockFlags = value; }
std::uint32_t Block::hostFlags() const { return state_->record.hostFlags; }
std::uint32_t Block::rootHostFlags() const { return state_->root.hostFlags; }
host::mxArray* Block::simStateSlot() const { return state_->simStateSlot; }

void Block::setSimStateSlot(host::mxArray* state) {
  // The old state is destroyed unless it is the very array being stored again; null just empties
  // the slot.
  if (state_->simStateSlot && state_->simStateSlot != state)
    host::mxDestroyArray(state_->simStateSlot);
  keep(state);
  state_->simStateSlot = state;
}

void* Block::userData() const { return state_->userData; }
host::BlockMethods& Block::methods() { return state_->methods; }

unsigned Block::inputOptimFlags(int port) const { return state_->inputOptim.at(port); }
unsigned Block::outputOptimFlags(int port) const { return state_->outputOptim.at(port); }
bool Block::inputExpressionable(int port) const { return state_->inputExpressionable.at(port); }

bool Block::dworkCountSet() const { return state_->dworkCountSet; }
const std::vector<DWorkRecord>& Block::dworks() const { return state_->dworks; }
const std::vector<std::pair<std::string, int>>& Block::registeredTypes() const {
  return state_->registeredTypes;
}
const std::vector<std::pair<int, int>>& Block::typeSizes() const { return state_->typeSizes; }
const std::vector<FixedPointRegistration>& Block::fixedPointRegistrations() const {
  return state_->fixedPoint;
}
const std::vector<std::string>& Block::hostFaults() const { return state_->faults; }
const std::vector<Block::RtwPair>& Block::rtwPairs() const { return state_->rtwPairs; }

}  // namespace refhost
