// Delay of the device check.
#include "ctrl_rules.h"

#include <gtest/gtest.h>
#include <limits.h>

namespace businessserver {
namespace {

TEST(CheckDevDelayMs, SixtyFourBitProductNegativeEndsAtOnce) {
  struct Case {
    int seconds;
    unsigned int ms;
  };
  const Case cases[] = {
      {5, 5000u},
      {0, 0u},
      {-1, 0u},
      {INT_MIN, 0u},
      {2147483, 2147483000u},  // beyond a signed 32-bit product
      {4294967, 4294967000u},  // the largest that fits the timer
      {4294968, UINT_MAX},     // would wrap to 704 ms in 32 bits
      {INT_MAX, UINT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(CheckDevDelayMs(c.seconds), c.ms);
  }
}

}  // namespace
}  // namespace businessserver
