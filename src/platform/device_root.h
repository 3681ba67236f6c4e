// Device paths and physical memory.
//
// With CAMERA_DEVICE_ROOT set, every device path maps below it: "/dev/mem"
// becomes "$ROOT/mem", "/dev/ttyAMA2" becomes "$ROOT/ttyAMA2". Without it the
// real path is used on the camera (ARM build); a workstation build refuses
// the hardware paths and logs that once. On the camera a root is still
// honoured (the emulated tests run that way) but logged as an error.
#ifndef PLATFORM_DEVICE_ROOT_H_
#define PLATFORM_DEVICE_ROOT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace devroot {

// The path to open for a device path such as "/dev/ttyAMA1". Returns an empty
// string when the device must not be touched (workstation without a root).
std::string DevicePath(const std::string& dev_path);

// True when the build targets the camera's hardware.
bool IsTargetBuild();

// On a target build with CAMERA_DEVICE_ROOT set, the error line saying that
// the LED, serial lines and flash are files below the root instead of the
// hardware; an empty string otherwise (workstation build, or no root).
std::string DeviceRootWarning();

// Logs DeviceRootWarning() at level 3, once per process. The camera's
// processes call it at start, so a root left set by accident shows at once;
// DevicePath calls it too.
void ReportDeviceRoot();

// A mapped window of physical memory. Not copyable; unmaps when destroyed.
class PhysMap {
 public:
  PhysMap() = default;
  ~PhysMap();
  PhysMap(const PhysMap&) = delete;
  PhysMap& operator=(const PhysMap&) = delete;
  PhysMap(PhysMap&& other) noexcept;
  PhysMap& operator=(PhysMap&& other) noexcept;

  // Maps `size` bytes at physical address `phys` (any alignment) read-write.
  // `mmap_flags` are or-ed into mmap's flags (e.g. MAP_32BIT where a 32-bit
  // record field must hold the address). Returns false (and logs) when the
  // memory device cannot be opened or mapped.
  bool Map(uint64_t phys, size_t size, int mmap_flags = 0);
  void Unmap();
  bool IsMapped() const { return addr_ != nullptr; }
  // Address of physical byte `phys` as mapped.
  volatile uint8_t* Bytes() const { return addr_; }
  size_t Size() const { return size_; }
  volatile uint32_t* Word(size_t offset) const {
    return reinterpret_cast<volatile uint32_t*>(addr_ + offset);
  }

 private:
  void* base_ = nullptr;       // page-aligned mapping
  size_t base_len_ = 0;
  volatile uint8_t* addr_ = nullptr;
  size_t size_ = 0;
};

}  // namespace devroot

#endif  // PLATFORM_DEVICE_ROOT_H_
