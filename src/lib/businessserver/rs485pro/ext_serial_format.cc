#include "ext_serial_format.h"

namespace businessserver {

unsigned char ExtSerialFormat::YbCheckXor(const unsigned char* data, unsigned int len) {
  unsigned char x = 0x03;
  for (unsigned int i = 0; i < len; ++i) x ^= data[i];
  return x;
}

int ExtSerialFormat::YbDigitCount(int32_t value) {
  int d = 1;
  while (value > 9 || value < -9) {
    value /= 10;
    ++d;
  }
  return d;
}

size_t ExtSerialFormat::BuildYbFrame(unsigned char* out, size_t cap, uint32_t value,
                                     uint32_t address) {
  int32_t v = static_cast<int32_t>(value);
  if (v < 0) v = 0;
  const int d = YbDigitCount(v);
  const size_t len = static_cast<size_t>(d) + 5;
  if (out == nullptr || cap < len) return 0;
  out[0] = 0xAA;
  out[1] = static_cast<unsigned char>(address);
  out[2] = 0x17;
  out[3] = static_cast<unsigned char>(d);
  for (int i = d - 1; i >= 0; --i) {
    out[4 + i] = static_cast<unsigned char>('0' + v % 10);
    v /= 10;
  }
  out[4 + d] = YbCheckXor(out, static_cast<unsigned int>(4 + d));
  return len;
}

size_t ExtSerialFormat::BuildSwFrame(unsigned char* out, uint32_t address, int32_t parkingstatus) {
  out[0] = 0xAA;
  out[1] = 0x04;
  out[2] = static_cast<unsigned char>(address);
  out[3] = parkingstatus == 0 ? 0x02 : 0x01;
  out[4] = out[0] ^ out[1] ^ out[2] ^ out[3];
  out[5] = 0x55;
  return kSwFrame;
}

}  // namespace businessserver
