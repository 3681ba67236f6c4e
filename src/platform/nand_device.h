// A flash device that answers the two driver requests of nand_opt.h. The
// camera's device is a character device driven by ioctl; a workstation's
// device root holds a file-backed stand-in (FileNandDevice). Which one a path
// names is decided by what the path is, so the writer above runs unchanged
// over either.
#ifndef PLATFORM_NAND_DEVICE_H_
#define PLATFORM_NAND_DEVICE_H_

#include <memory>
#include <string>

#include "nand_opt.h"

namespace platform {

class NandDevice {
 public:
  virtual ~NandDevice() = default;

  // Issues driver request `request` with `opt`. Returns what the driver
  // returns; -1 with errno set on failure, like ioctl.
  virtual int Request(unsigned long request, nand_opt* opt) = 0;

  // Opens the device at `path`: a character device goes to the driver, a
  // regular file is a file-backed flash with its sidecar settings. Returns
  // null (and logs) when the path is missing, is something else, or cannot be
  // opened.
  static std::unique_ptr<NandDevice> Open(const std::string& path);
};

}  // namespace platform

#endif  // PLATFORM_NAND_DEVICE_H_
