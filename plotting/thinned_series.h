// A time series thinned as it streams in: a fixed number of columns over a time range known in
// advance, each keeping its first, lowest, highest and last sample, so that a spike one sample
// wide still shows and the memory never grows with the number of samples.
#pragma once

#include <cstddef>
#include <vector>

namespace plotting {

class ThinnedSeries {
 public:
  // One column's samples as kept: the first and last to arrive and the extremes, each with
  // its time. `count` is 0 for a column no finite sample reached.
  struct Column {
    long long count = 0;
    double firstTime = 0, first = 0;
    double lastTime = 0, last = 0;
    double lowTime = 0, low = 0;
    double highTime = 0, high = 0;
    bool breakBefore = false;  // a sample that was not finite arrived before this column's first
  };

  // `columns` (at least 1) columns of equal width over [start, end]; an empty or reversed range
  // is taken as one second from `start`. The columns are allocated here, once.
  ThinnedSeries(double start, double end, int columns);

  // Takes one sample. Samples outside [start, end] and values that are not finite are counted
  // and otherwise left out; a value that is not finite breaks the line. Never allocates.
  void add(double t, double value) noexcept;

  // The column a time falls in, or -1 outside [start, end].
  int columnOf(double t) const noexcept;
  double start() const { return start_; }
  double end() const { return end_; }
  int columns() const { return static_cast<int>(columns_.size()); }
  const Column& column(int i) const { return columns_[static_cast<std::size_t>(i)]; }
  // The time where column i begins.
  double columnStart(int i) const;

  // The lowest and highest value of the columns that lie wholly within [from, to]; false when
  // there is none with samples.
  bool range(double from, double to, double& low, double& high) const;
  // The lowest and highest value of every sample taken; false when none was finite.
  bool range(double& low, double& high) const;

  long long samples() const { return samples_; }          // finite samples kept
  long long outsideRange() const { return outside_; }     // samples outside [start, end]
  long long notFinite() const { return notFinite_; }      // values that were not finite

 private:
  double start_, end_, scale_;
  std::vector<Column> columns_;
  long long samples_ = 0, outside_ = 0, notFinite_ = 0;
  bool pendingBreak_ = false;
};

}  // namespace plotting
