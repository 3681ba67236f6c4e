// Register block in ordinary memory, for tests: it keeps every store in order
// so that a test can check what a driver wrote, not only the final state.
#ifndef PLATFORM_MEMORY_REGISTER_BLOCK_H_
#define PLATFORM_MEMORY_REGISTER_BLOCK_H_

#include <utility>
#include <vector>

#include "register_block.h"

namespace platform {

class MemoryRegisterBlock : public RegisterBlock {
 public:
  struct Store {
    size_t offset;
    uint32_t value;
    bool operator==(const Store& o) const { return offset == o.offset && value == o.value; }
  };

  explicit MemoryRegisterBlock(size_t size);

  uint32_t Read(size_t offset) override;
  void Write(size_t offset, uint32_t value) override;

  // Test access that does not count as a driver store.
  uint32_t Peek(size_t offset) const;
  void Poke(size_t offset, uint32_t value);
  const std::vector<Store>& stores() const { return stores_; }
  void ClearStores() { stores_.clear(); }

 private:
  bool Inside(size_t offset) const;

  std::vector<uint32_t> words_;
  std::vector<Store> stores_;
};

}  // namespace platform

#endif  // PLATFORM_MEMORY_REGISTER_BLOCK_H_
