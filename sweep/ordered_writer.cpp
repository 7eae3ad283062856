// Rows in run order from rows in any order.
#include "sweep/ordered_writer.h"

#include <utility>

namespace sweep {

// Keeps next_ as the lowest run still to write and holds later rows in waiting_. A row for next_
// goes to the sink and releases the consecutive rows behind it: from run 0, rows 2, 1, 0 arriving
// in that order all reach the sink during the third call.
OrderedWriter::OrderedWriter(long long firstRun, long long endRun, Sink sink)
    : next_(firstRun), end_(endRun), sink_(std::move(sink)) {}

bool OrderedWriter::accept(long long run, std::string row) {
  if (!error_.empty()) return false;
  // Runs below next_ are already written, so this catches repeats of those, while waiting_ catches
  // repeats of rows still held.
  if (run < next_ || run >= end_ || waiting_.count(run)) {
    error_ = "run " + std::to_string(run) + " came twice or is not one of runs " +
             std::to_string(next_) + " to " + std::to_string(end_ - 1) + " still to write";
    return false;
  }
  if (run != next_) {
    waiting_.emplace(run, std::move(row));
    return true;
  }
  if (!sink_(run, row)) {
    error_ = "the row of run " + std::to_string(run) + " could not be written";
    return false;
  }
  ++next_;
  // the rows that were waiting for this one
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it)) {
    if (!sink_(next_, it->second)) {
      error_ = "the row of run " + std::to_string(next_) + " could not be written";
      return false;
    }
    ++next_;
  }
  return true;
}

}  // namespace sweep
