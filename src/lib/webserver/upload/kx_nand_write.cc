#include "kx_nand_write.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "device_root.h"
#include "kxlogging.h"

namespace webserver {

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { free(p); }
};

// Issues one unit write of `opt` (size one unit or less). A short piece goes
// out padded with zeros to a full unit. Returns the driver's answer.
int WriteOneUnit(platform::NandDevice& device, platform::nand_opt opt, uint32_t unit) {
  if (opt.size == unit) return device.Request(platform::kNandRequestWrite, &opt);
  std::unique_ptr<uint8_t, FreeDeleter> padded(static_cast<uint8_t*>(calloc(unit, 1)));
  if (!padded) {
    printf("malloc error!!!\n");
    errno = ENOMEM;
    return -1;
  }
  memcpy(padded.get(), opt.data, opt.size);
  opt.data = padded.get();
  opt.size = unit;
  return device.Request(platform::kNandRequestWrite, &opt);
}

}  // namespace

int NandWrite(platform::NandDevice& device, const platform::nand_opt& opt, uint32_t* skip) {
  *skip = 0;
  platform::nand_opt probe = opt;
  const int unit = device.Request(platform::kNandRequestUnit, &probe);
  if (unit <= 0) {
    KX_LOG(KX_LOG_ERROR)
        << "flash write unit " << unit << ": " << strerror(errno);
    return -1;
  }
  uint64_t done = 0;
  while (done != opt.size) {
    const uint64_t remaining = opt.size - done;
    platform::nand_opt one = opt;
    one.offset = opt.offset + done + *skip;
    one.size = static_cast<uint32_t>(std::min<uint64_t>(remaining, unit));
    one.data = opt.data + done;
    const int n = WriteOneUnit(device, one, static_cast<uint32_t>(unit));
    if (n == 0) {
      // A bad unit: the same data goes to the next unit.
      if (*skip > UINT32_MAX - static_cast<uint32_t>(unit)) {
        KX_LOG(KX_LOG_ERROR) << "flash write: no good unit within reach";
        return -1;
      }
      *skip += static_cast<uint32_t>(unit);
      continue;
    }
    if (n < 0 || n > unit) {
      KX_LOG(KX_LOG_ERROR)
          << "flash write at " << one.offset << " answered " << n << ": " << strerror(errno);
      return -1;
    }
    // The padding of a short piece counts for nothing.
    done += std::min<uint64_t>(static_cast<uint64_t>(n), remaining);
  }
  return static_cast<int>(done);
}

int kx_nand_write(platform::nand_opt* opt, uint32_t* skip) {
  if (!opt || !skip) return -1;
  *skip = 0;
  const std::string path = devroot::DevicePath("/dev/kx_nand");
  if (path.empty()) return -1;
  std::unique_ptr<platform::NandDevice> device = platform::NandDevice::Open(path);
  if (!device) return -1;
  return NandWrite(*device, *opt, skip);
}

}  // namespace webserver
