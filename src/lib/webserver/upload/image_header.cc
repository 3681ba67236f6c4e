#include "image_header.h"

#include <string.h>

#include "crc32_my.h"
#include "kxlogging.h"

namespace webserver {

namespace {

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

ImageHeader ImageHeader::Parse(const void* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  ImageHeader h;
  h.ihcrc = GetLe32(p);
  h.data_crc = GetLe32(p + 4);
  memcpy(h.unchecked1, p + 8, sizeof h.unchecked1);
  h.product_id = GetLe32(p + 16);
  h.version1 = GetLe32(p + 20);
  h.version2 = GetLe32(p + 24);
  h.version3 = GetLe32(p + 28);
  memcpy(h.unchecked2, p + 32, sizeof h.unchecked2);
  return h;
}

void ImageHeader::Write(void* bytes) const {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  PutLe32(p, ihcrc);
  PutLe32(p + 4, data_crc);
  memcpy(p + 8, unchecked1, sizeof unchecked1);
  PutLe32(p + 16, product_id);
  PutLe32(p + 20, version1);
  PutLe32(p + 24, version2);
  PutLe32(p + 28, version3);
  memcpy(p + 32, unchecked2, sizeof unchecked2);
}

uint32_t ImageHeader::HeaderCrc(const void* bytes) {
  uint8_t copy[kSize];
  memcpy(copy, bytes, kSize);
  PutLe32(copy, 0);
  return crc32_my(0, copy, kSize);
}

void ImageHeader::SealCrc() {
  uint8_t bytes[kSize];
  Write(bytes);
  ihcrc = HeaderCrc(bytes);
}

int CheckImageHeader(const void* header, const platform::HwStatus& device, uint32_t* id_crc) {
  const ImageHeader h = ImageHeader::Parse(header);
  if (device.version1 > h.version1) return -1;
  if (h.product_id != device.product_id) return -1;
  if (h.version1 == device.version1 && h.version2 == device.version2 &&
      h.version3 == device.version3) {
    return -1;
  }
  if (ImageHeader::HeaderCrc(header) != h.ihcrc) {
    KX_LOG(KX_LOG_ERROR) << "ihcrc judge error";
    return -1;
  }
  *id_crc = h.data_crc;
  return 0;
}

}  // namespace webserver
