#include "memory_register_block.h"

namespace platform {

MemoryRegisterBlock::MemoryRegisterBlock(size_t size) : words_((size + 3) / 4, 0) {}

bool MemoryRegisterBlock::Inside(size_t offset) const {
  return offset % 4 == 0 && offset / 4 < words_.size();
}

uint32_t MemoryRegisterBlock::Read(size_t offset) { return Peek(offset); }

void MemoryRegisterBlock::Write(size_t offset, uint32_t value) {
  stores_.push_back({offset, value});
  Poke(offset, value);
}

uint32_t MemoryRegisterBlock::Peek(size_t offset) const {
  return Inside(offset) ? words_[offset / 4] : 0;
}

void MemoryRegisterBlock::Poke(size_t offset, uint32_t value) {
  if (Inside(offset)) words_[offset / 4] = value;
}

}  // namespace platform
