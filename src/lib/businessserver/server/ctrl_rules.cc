#include "ctrl_rules.h"

#include <limits.h>
#include <stdint.h>

namespace businessserver {

unsigned int CheckDevDelayMs(int seconds) {
  if (seconds < 0) return 0;
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  return ms > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(ms);
}

}  // namespace businessserver
