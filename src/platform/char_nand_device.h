// The camera's flash driver: a character device taking its requests by ioctl.
#ifndef PLATFORM_CHAR_NAND_DEVICE_H_
#define PLATFORM_CHAR_NAND_DEVICE_H_

#include <memory>
#include <string>

#include "nand_device.h"

namespace platform {

class CharNandDevice : public NandDevice {
 public:
  // Opens `path` for reading and writing; null (logged) on failure.
  static std::unique_ptr<CharNandDevice> Open(const std::string& path);
  ~CharNandDevice() override;
  CharNandDevice(const CharNandDevice&) = delete;
  CharNandDevice& operator=(const CharNandDevice&) = delete;

  int Request(unsigned long request, nand_opt* opt) override;

 private:
  explicit CharNandDevice(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform

#endif  // PLATFORM_CHAR_NAND_DEVICE_H_
