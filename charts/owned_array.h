// An array the chart code owns for the length of a scope: destroyed when the scope ends,
// also when a raise passes through it on its way to the landing point.
#pragma once

#include "host/matrix.h"

namespace quarvelin {

class OwnedArray {
 public:
  OwnedArray() = default;
  explicit OwnedArray(host::mxArray* array) : array_(array) {}
  ~OwnedArray() { reset(); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;

  host::mxArray* get() const { return array_; }
  // Hands the array on; the holder owns nothing afterwards.
  host::mxArray* release() {
    host::mxArray* array = array_;
    array_ = nullptr;
    return array;
  }
  // Destroys the array held, if any, and holds `array` instead.
  void reset(host::mxArray* array = nullptr) {
    if (array_ != nullptr) host::mxDestroyArray(array_);
    array_ = array;
  }

 private:
  host::mxArray* array_ = nullptr;
};

}  // namespace quarvelin
