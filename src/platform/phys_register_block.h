// Register block over the device's physical memory (the memory device of the
// device root: /dev/mem on the camera, a sparse file on a workstation).
#ifndef PLATFORM_PHYS_REGISTER_BLOCK_H_
#define PLATFORM_PHYS_REGISTER_BLOCK_H_

#include "device_root.h"
#include "register_block.h"

namespace platform {

class PhysRegisterBlock : public RegisterBlock {
 public:
  // Maps the window; null when the memory device cannot be opened or mapped
  // (the device root has logged why, or that no root is set).
  static std::shared_ptr<RegisterBlock> Open(uint64_t phys, size_t size);

  uint32_t Read(size_t offset) override;
  void Write(size_t offset, uint32_t value) override;

 private:
  explicit PhysRegisterBlock(devroot::PhysMap map);
  bool Inside(size_t offset) const;

  devroot::PhysMap map_;
};

}  // namespace platform

#endif  // PLATFORM_PHYS_REGISTER_BLOCK_H_
