#include "proc_memory.h"

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>

ProcMemory ReadProcMemory(pid_t pid) {
  ProcMemory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  if (!in) return m;
  const char* base_text = getenv("QEMU_GUEST_BASE");
  const bool windowed = base_text && *base_text;
  const uint64_t base = windowed ? strtoull(base_text, nullptr, 16) : 0;
  const uint64_t end = base + (uint64_t{1} << 32);
  bool counted = true;
  bool tls = false;
  m.rss_kb = m.private_kb = m.tls_rss_kb = 0;
  std::string line;
  while (std::getline(in, line)) {
    // A mapping's header starts with its range; its fields start with a capital.
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z' && line.find(':') != std::string::npos) {
      if (!counted) continue;
      if (line.compare(0, 4, "Rss:") == 0) {
        m.rss_kb += atol(line.c_str() + 4);
        if (tls) m.tls_rss_kb += atol(line.c_str() + 4);
      }
      if (line.compare(0, 14, "Private_Dirty:") == 0) m.private_kb += atol(line.c_str() + 14);
      continue;
    }
    const uint64_t start = strtoull(line.c_str(), nullptr, 16);
    counted = !windowed || (start >= base && start < end);
    tls = line.find("/libssl.so") != std::string::npos ||
          line.find("/libcrypto.so") != std::string::npos;
  }
  return m;
}
