// The two fixed RS-485 formats beside the configurable frames.
//
// YB: a numeric display frame, AA addr 17 d <d ASCII digits> check, where the
// check is 0x03 XOR every preceding byte. SW: a 6-byte occupancy frame per
// watched space, AA 04 addr status xor 55.
#ifndef BUSINESSSERVER_RS485PRO_EXT_SERIAL_FORMAT_H_
#define BUSINESSSERVER_RS485PRO_EXT_SERIAL_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

namespace businessserver {

class ExtSerialFormat {
 public:
  // Longest YB frame: ten digits of a 32-bit count plus five bytes.
  static constexpr size_t kYbMaxFrame = 15;
  static constexpr size_t kSwFrame = 6;

  // 0x03 XOR the `len` bytes (0x03 when len < 1).
  static unsigned char YbCheckXor(const unsigned char* data, unsigned int len);
  // Digits the YB frame uses for `value` taken as a signed 32-bit number
  // (at least 1).
  static int YbDigitCount(int32_t value);
  // Builds the YB frame for `value` at the low byte of `address` into `out`
  // (room for `cap` bytes). A count that wrapped below zero (a negative
  // signed value) is shown as 0. Returns the frame length, or 0 when `cap`
  // is too small.
  static size_t BuildYbFrame(unsigned char* out, size_t cap, uint32_t value, uint32_t address);
  // Builds the SW frame of one space: status byte 0x02 when `parkingstatus`
  // is 0 (free), else 0x01. `out` holds kSwFrame bytes. Returns kSwFrame.
  static size_t BuildSwFrame(unsigned char* out, uint32_t address, int32_t parkingstatus);
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_RS485PRO_EXT_SERIAL_FORMAT_H_
