#include "phys_register_block.h"

#include <utility>

namespace platform {

std::shared_ptr<RegisterBlock> PhysRegisterBlock::Open(uint64_t phys, size_t size) {
  devroot::PhysMap map;
  if (!map.Map(phys, size)) return nullptr;
  return std::shared_ptr<RegisterBlock>(new PhysRegisterBlock(std::move(map)));
}

PhysRegisterBlock::PhysRegisterBlock(devroot::PhysMap map) : map_(std::move(map)) {}

bool PhysRegisterBlock::Inside(size_t offset) const {
  return offset % 4 == 0 && offset + 4 <= map_.Size();
}

uint32_t PhysRegisterBlock::Read(size_t offset) { return Inside(offset) ? *map_.Word(offset) : 0; }

void PhysRegisterBlock::Write(size_t offset, uint32_t value) {
  if (Inside(offset)) *map_.Word(offset) = value;
}

}  // namespace platform
