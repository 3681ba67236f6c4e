// Frame-buffer mapping of the chip's media system, over the device root's
// physical memory (devroot::PhysMap).
//
// A mapping is shared with the frame producer (MAP_SHARED) and, on a 64-bit
// workstation, placed below 4 GiB: the recognition records carry the frame's
// virtual address in a 32-bit field.
#ifndef PLATESCAN_MPI_MPI_SYS_H_
#define PLATESCAN_MPI_MPI_SYS_H_

#include <stdint.h>

// Maps `size` bytes of physical memory at `phys_addr`. Returns the virtual
// address, or null (logged) when the memory cannot be mapped or the address
// would not fit in 32 bits.
void* HI_MPI_SYS_MmapCache(uint32_t phys_addr, uint32_t size);

// Removes a mapping made by HI_MPI_SYS_MmapCache. Returns 0, or -1 when
// `virt_addr` and `size` do not name such a mapping.
int HI_MPI_SYS_Munmap(void* virt_addr, uint32_t size);

#endif  // PLATESCAN_MPI_MPI_SYS_H_
