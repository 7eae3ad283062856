// The ordered writer: takes the rows of a sweep's runs in whatever order they are finished and
// hands them on in run order, each as soon as every run before it is in.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace sweep {

class OrderedWriter {
 public:
  // Writes one row (run, its text); false when it could not (the writer stops there).
  using Sink = std::function<bool(long long run, const std::string& row)>;

  // Rows of the runs from `firstRun` up to, not including, `endRun` go to `sink`.
  OrderedWriter(long long firstRun, long long endRun, Sink sink);

  // Takes run `run`'s row: writes it, and then every waiting row that follows it, once the runs
  // before it are written; keeps it otherwise. False (error()) for a run outside the range or
  // given twice, or once the sink has failed.
  bool accept(long long run, std::string row);

  long long nextRun() const { return next_; }   // the first run not yet written
  bool complete() const { return next_ == end_; }
  std::size_t waiting() const { return waiting_.size(); }
  const std::string& error() const { return error_; }

 private:
  long long next_, end_;
  Sink sink_;
  std::map<long long, std::string> waiting_;
  std::string error_;
};

}  // namespace sweep
