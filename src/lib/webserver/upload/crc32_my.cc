#include "crc32_my.h"

#include <zlib.h>

namespace webserver {

uint32_t crc32_my(uint32_t crc, const void* bytes, unsigned count) {
  if (count == 0) return crc;
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(bytes), count));
}

}  // namespace webserver
