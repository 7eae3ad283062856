// The plotting tests' program frees the font caches at its end, so that valgrind and the
// leak sanitizer see every allocation returned.
#include <gtest/gtest.h>

#include "plotting/png_output.h"

namespace {

class FontCaches : public testing::Environment {
 public:
  void TearDown() override { plotting::releaseFontCaches(); }
};

const testing::Environment* const kFontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
