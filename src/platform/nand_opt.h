// The flash request record and the request numbers of the flash driver
// "/dev/kx_nand". The record is handed to the driver as it lies in memory, so
// its layout on the camera (32-bit ARM) is fixed: 24 bytes, the data pointer
// last.
#ifndef PLATFORM_NAND_OPT_H_
#define PLATFORM_NAND_OPT_H_

#include <stddef.h>
#include <stdint.h>

namespace platform {

struct nand_opt {
  int32_t area;       // flash area number
  uint32_t reserved;  // not looked at by the driver
  uint64_t offset;    // byte offset within the area
  uint32_t size;      // number of bytes at `data`
  const uint8_t* data;
};

static_assert(offsetof(nand_opt, offset) == 8, "driver record layout");
static_assert(offsetof(nand_opt, size) == 16, "driver record layout");
static_assert(offsetof(nand_opt, data) == 20 || sizeof(void*) != 4, "driver record layout");
static_assert(sizeof(nand_opt) == 24 || sizeof(void*) != 4, "driver record layout");

// Driver requests. They are plain numbers, not encoded ioctl request codes.
// Answers the driver's write unit in bytes; 0 or less: the device is unusable.
constexpr unsigned long kNandRequestUnit = 17;
// Writes `size` (one unit or less) bytes at `offset`. Answers the number of
// bytes written, or 0 when the unit at `offset` is bad and must be skipped.
constexpr unsigned long kNandRequestWrite = 51;

// The flash area that takes firmware images.
constexpr int32_t kImageArea = 8;

}  // namespace platform

#endif  // PLATFORM_NAND_OPT_H_
