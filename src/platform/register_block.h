// A block of 32-bit hardware registers addressed by byte offset. The drivers
// (LED, pin multiplexer) reach the SoC through this seam so that tests can run
// them against plain memory (MemoryRegisterBlock).
#ifndef PLATFORM_REGISTER_BLOCK_H_
#define PLATFORM_REGISTER_BLOCK_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>

namespace platform {

class RegisterBlock {
 public:
  virtual ~RegisterBlock() = default;
  // One 32-bit load at `offset` (a multiple of 4 inside the block). An offset
  // outside the block reads 0.
  virtual uint32_t Read(size_t offset) = 0;
  // One 32-bit store at `offset`; an offset outside the block is ignored.
  virtual void Write(size_t offset, uint32_t value) = 0;
};

// Maps `size` bytes of physical memory at `phys` as a register block; null
// when the memory cannot be reached.
using RegisterBlockOpener =
    std::function<std::shared_ptr<RegisterBlock>(uint64_t phys, size_t size)>;

}  // namespace platform

#endif  // PLATFORM_REGISTER_BLOCK_H_
