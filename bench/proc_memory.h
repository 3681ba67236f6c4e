// Memory a running process holds, read from /proc/PID/smaps by the load drivers.
#ifndef BENCH_PROC_MEMORY_H_
#define BENCH_PROC_MEMORY_H_

#include <sys/types.h>

struct ProcMemory {
  long rss_kb = -1;      // resident pages, shared library pages included
  long private_kb = -1;  // Private_Dirty: heap in use or touched, writable data, stacks
  long tls_rss_kb = -1;  // resident pages of libssl and libcrypto (part of rss_kb)
};

// Reads the figures of process `pid`; -1 fields when it cannot be read. A
// program run by qemu-arm with QEMU_GUEST_BASE set (hex) has its whole address
// space in the 4 GiB window at that host address: only mappings inside it
// count then, leaving out the emulator's own heap and translated code.
ProcMemory ReadProcMemory(pid_t pid);

#endif  // BENCH_PROC_MEMORY_H_
