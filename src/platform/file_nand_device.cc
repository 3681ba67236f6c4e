#include "file_nand_device.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "kxlogging.h"

namespace platform {

std::unique_ptr<FileNandDevice> FileNandDevice::Open(const std::string& path) {
  FileNandConfig config;
  if (!FileNandConfig::Load(FileNandConfig::PathFor(path), &config)) return nullptr;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    KX_LOG(KX_LOG_ERROR) << "open " << path << ": " << strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FileNandDevice>(new FileNandDevice(fd, path, std::move(config)));
}

FileNandDevice::~FileNandDevice() { close(fd_); }

int FileNandDevice::Request(unsigned long request, nand_opt* opt) {
  if (request == kNandRequestUnit) return static_cast<int>(config_.unit_size);
  if (request != kNandRequestWrite) {
    errno = ENOTTY;
    return -1;
  }
  if (!opt || !opt->data) {
    errno = EFAULT;
    return -1;
  }
  return WriteUnit(*opt);
}

int FileNandDevice::WriteUnit(const nand_opt& opt) {
  if (opt.area != config_.area) return Refuse(EINVAL, "area", opt);
  if (opt.size == 0 || opt.size > config_.unit_size) return Refuse(EINVAL, "size", opt);
  if (opt.offset > config_.capacity || config_.capacity - opt.offset < opt.size) {
    return Refuse(ENOSPC, "past the capacity", opt);
  }
  const uint64_t unit = opt.offset / config_.unit_size;
  if (config_.failing_units.count(unit)) return Refuse(EIO, "failing unit", opt);
  if (config_.bad_units.count(unit)) return 0;
  uint32_t done = 0;
  while (done < opt.size) {
    ssize_t n =
        pwrite(fd_, opt.data + done, opt.size - done, static_cast<off_t>(opt.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      KX_LOG(KX_LOG_ERROR) << "pwrite " << path_ << ": " << strerror(errno);
      if (n == 0) errno = EIO;
      return -1;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int>(done);
}

int FileNandDevice::Refuse(int error, const char* why, const nand_opt& opt) {
  KX_LOG(KX_LOG_ERROR)
      << path_ << ": write refused (" << why << "), area " << opt.area << " offset " << opt.offset
      << " size " << opt.size;
  errno = error;
  return -1;
}

}  // namespace platform
