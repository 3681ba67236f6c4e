#include "device_root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "kxlogging.h"

namespace devroot {

bool IsTargetBuild() {
#if defined(__arm__) || defined(__aarch64__)
  return true;
#else
  return false;
#endif
}

std::string DeviceRootWarning() {
  const char* root = getenv("CAMERA_DEVICE_ROOT");
  if (!IsTargetBuild() || !root || !*root) return std::string();
  return std::string("CAMERA_DEVICE_ROOT=") + root +
         " on the camera: devices are files below it, LED and serial lines are not driven";
}

void ReportDeviceRoot() {
  static std::atomic<bool> reported{false};
  const std::string warning = DeviceRootWarning();
  if (warning.empty() || reported.exchange(true)) return;
  KX_LOG(KX_LOG_ERROR) << warning;
}

std::string DevicePath(const std::string& dev_path) {
  const char* root = getenv("CAMERA_DEVICE_ROOT");
  const std::string prefix = "/dev/";
  if (root && *root) {
    ReportDeviceRoot();
    if (dev_path.compare(0, prefix.size(), prefix) != 0) return dev_path;
    return std::string(root) + "/" + dev_path.substr(prefix.size());
  }
  if (IsTargetBuild()) return dev_path;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    KX_LOG(KX_LOG_NOTICE)
        << "no CAMERA_DEVICE_ROOT on a workstation build: hardware left untouched";
  }
  return std::string();
}

namespace {

// A regular file standing in for physical memory is grown (sparse) to cover
// the window, so that touching the mapping never raises SIGBUS.
bool GrowRegularFile(int fd, const std::string& path, uint64_t end) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    KX_LOG(KX_LOG_ERROR) << "fstat " << path << ": " << strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) >= end) return true;
  if (ftruncate(fd, static_cast<off_t>(end)) != 0) {
    KX_LOG(KX_LOG_ERROR) << "ftruncate " << path << ": " << strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

PhysMap::~PhysMap() { Unmap(); }

PhysMap::PhysMap(PhysMap&& other) noexcept { *this = std::move(other); }

PhysMap& PhysMap::operator=(PhysMap&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = other.base_;
    base_len_ = other.base_len_;
    addr_ = other.addr_;
    size_ = other.size_;
    other.base_ = nullptr;
    other.addr_ = nullptr;
    other.base_len_ = other.size_ = 0;
  }
  return *this;
}

bool PhysMap::Map(uint64_t phys, size_t size, int mmap_flags) {
  Unmap();
  std::string path = DevicePath("/dev/mem");
  if (path.empty() || size == 0) return false;
  // Below a device root the memory file is ours to create; the real device never is.
  const char* root = getenv("CAMERA_DEVICE_ROOT");
  int flags = O_RDWR | O_SYNC | O_CLOEXEC | ((root && *root) ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    KX_LOG(KX_LOG_ERROR) << "open " << path << ": " << strerror(errno);
    return false;
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = phys & ~(page - 1);
  const size_t len = static_cast<size_t>(phys - start) + size;
  if (!GrowRegularFile(fd, path, phys + size)) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | mmap_flags, fd,
                 static_cast<off_t>(start));
  int saved = errno;
  close(fd);
  if (p == MAP_FAILED) {
    KX_LOG(KX_LOG_ERROR) << "mmap " << path << " at 0x" << std::hex << phys
                                           << ": " << strerror(saved);
    return false;
  }
  base_ = p;
  base_len_ = len;
  addr_ = static_cast<volatile uint8_t*>(p) + (phys - start);
  size_ = size;
  return true;
}

void PhysMap::Unmap() {
  if (base_) munmap(base_, base_len_);
  base_ = nullptr;
  base_len_ = 0;
  addr_ = nullptr;
  size_ = 0;
}

}  // namespace devroot
