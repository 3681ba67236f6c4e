#include "fake_nand_device.h"

#include <errno.h>

namespace platform_testing {

int FakeNandDevice::Request(unsigned long request, platform::nand_opt* opt) {
  if (request == platform::kNandRequestUnit) return unit;
  if (request != platform::kNandRequestWrite || opt->size > static_cast<uint32_t>(unit)) {
    ++refused;
    errno = EINVAL;
    return -1;
  }
  const int a = answer(writes.size(), *opt);
  const size_t keep = opt->size <= kMaxKeptBytes ? opt->size : 0;
  writes.push_back({opt->offset, std::string(reinterpret_cast<const char*>(opt->data), keep)});
  return a;
}

}  // namespace platform_testing
