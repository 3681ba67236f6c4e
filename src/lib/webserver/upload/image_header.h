// The 64-byte header at the start of a firmware image (little-endian):
//
//   offset  0  uint32  ihcrc       CRC-32 of the 64 header bytes with this field 0
//   offset  4  uint32  data_crc    CRC-32 of every byte of the image after the header
//   offset  8  8 bytes             not checked
//   offset 16  uint32  product_id  must equal the device's
//   offset 20  uint32  version1    must not be smaller than the device's
//   offset 24  uint32  version2    compared for equality only
//   offset 28  uint32  version3    compared for equality only
//   offset 32  32 bytes            not checked
#ifndef WEBSERVER_UPLOAD_IMAGE_HEADER_H_
#define WEBSERVER_UPLOAD_IMAGE_HEADER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "hw_status.h"

namespace webserver {

struct ImageHeader {
  static constexpr size_t kSize = 64;

  uint32_t ihcrc = 0;
  uint32_t data_crc = 0;
  uint32_t product_id = 0;
  uint32_t version1 = 0;
  uint32_t version2 = 0;
  uint32_t version3 = 0;
  uint8_t unchecked1[8] = {};   // bytes 8..15
  uint8_t unchecked2[32] = {};  // bytes 32..63

  static ImageHeader Parse(const void* bytes);
  // Writes the 64 bytes as they stand (CRC fields included).
  void Write(void* bytes) const;
  // The CRC-32 of the 64 header bytes at `bytes` computed with their first
  // word taken as 0: what a valid header carries as `ihcrc`.
  static uint32_t HeaderCrc(const void* bytes);
  // Sets `ihcrc` to the CRC of the header as it stands.
  void SealCrc();
};

// Whether the image header at `header` (64 bytes) may go to this device:
// rejected (-1) when the device's version 1 is greater than the header's,
// the product differs, all three versions equal the device's, or the header
// CRC is wrong (logged "ihcrc judge error"). Accepted: 0, with the header's
// data CRC in `*id_crc`.
int CheckImageHeader(const void* header, const platform::HwStatus& device, uint32_t* id_crc);

}  // namespace webserver

#endif  // WEBSERVER_UPLOAD_IMAGE_HEADER_H_
