// The stand-in recognition library's output record (348 bytes):
//   0  u32  frame number read from the frame's pixels
//   4  i32  space state read from the frame's pixels
//   8  32   plate text (GB2312, NUL-terminated)
//  40  u8   input byte 324 (verbose) as the library received it
//  41  u8   input byte 192 (trace)
//  44  u32  physical address from input offset 12
// All other bytes are 0. Multi-byte fields are little-endian.
#ifndef PLATESCAN_ALGSTUB_STUB_RESULT_H_
#define PLATESCAN_ALGSTUB_STUB_RESULT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

struct StubResult {
  static constexpr size_t kSize = 348;
  static constexpr size_t kMaxPlate = 31;

  uint32_t frame_no = 0;
  int32_t state = 0;
  std::string plate;
  uint8_t verbose = 0;
  uint8_t trace = 0;
  uint32_t phys = 0;

  // Writes all kSize bytes of `out`; a plate longer than kMaxPlate is cut.
  void Write(uint8_t* out) const;
  static StubResult Read(const uint8_t* in);
};

#endif  // PLATESCAN_ALGSTUB_STUB_RESULT_H_
