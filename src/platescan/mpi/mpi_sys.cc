#include "mpi_sys.h"

#include <sys/mman.h>

#include <map>
#include <memory>
#include <mutex>

#include "device_root.h"
#include "kxlogging.h"

namespace {

std::mutex g_mu;
// Live mappings by the virtual address handed out.
std::map<void*, std::unique_ptr<devroot::PhysMap>>& Mappings() {
  static auto* mappings = new std::map<void*, std::unique_ptr<devroot::PhysMap>>();
  return *mappings;
}

int LowAddressFlag() {
#if defined(MAP_32BIT) && UINTPTR_MAX > 0xFFFFFFFFu
  return MAP_32BIT;
#else
  return 0;
#endif
}

}  // namespace

void* HI_MPI_SYS_MmapCache(uint32_t phys_addr, uint32_t size) {
  auto map = std::make_unique<devroot::PhysMap>();
  if (!map->Map(phys_addr, size, LowAddressFlag())) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "map frame memory 0x%08x (%u bytes) failed",
          phys_addr, size);
    return nullptr;
  }
  void* virt = const_cast<uint8_t*>(map->Bytes());
  if (reinterpret_cast<uintptr_t>(virt) + size - 1 > 0xFFFFFFFFu) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "frame memory mapped above 4 GiB, not usable");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  Mappings()[virt] = std::move(map);
  return virt;
}

int HI_MPI_SYS_Munmap(void* virt_addr, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = Mappings().find(virt_addr);
  if (it == Mappings().end() || it->second->Size() != size) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "unmap %p (%u bytes): no such mapping", virt_addr,
          size);
    return -1;
  }
  Mappings().erase(it);
  return 0;
}
