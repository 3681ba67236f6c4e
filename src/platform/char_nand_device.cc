#include "char_nand_device.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "kxlogging.h"

namespace platform {

std::unique_ptr<CharNandDevice> CharNandDevice::Open(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    KX_LOG(KX_LOG_ERROR) << "open " << path << ": " << strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CharNandDevice>(new CharNandDevice(fd));
}

CharNandDevice::~CharNandDevice() { close(fd_); }

int CharNandDevice::Request(unsigned long request, nand_opt* opt) {
  return ioctl(fd_, request, opt);
}

}  // namespace platform
