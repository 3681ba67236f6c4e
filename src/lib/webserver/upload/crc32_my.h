// CRC-32 of firmware images: the common reflected CRC-32 (polynomial
// 0xEDB88320, initial value and final complement 0xFFFFFFFF), as zlib's crc32.
#ifndef WEBSERVER_UPLOAD_CRC32_MY_H_
#define WEBSERVER_UPLOAD_CRC32_MY_H_

#include <stdint.h>

namespace webserver {

// Continues the CRC `crc` (0 to start) over `count` bytes at `bytes`, so a
// run of calls over consecutive pieces gives the CRC of the whole.
uint32_t crc32_my(uint32_t crc, const void* bytes, unsigned count);

}  // namespace webserver

#endif  // WEBSERVER_UPLOAD_CRC32_MY_H_
