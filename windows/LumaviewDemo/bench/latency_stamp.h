// The time stamp the latency bench paints into each frame and reads back from what a player
// shows: 32 vertical blocks across the picture, each black (0) or white (1), most significant
// first: the wall-clock time in milliseconds modulo 2^24, then 8 check bits (the sum of those
// three bytes modulo 256), so a picture torn between two frames is recognised and skipped.
#pragma once

#include <cstdint>

namespace latency_stamp {

const int kBlocks = 32;
const uint32_t kTimeModulus = 1u << 24;

// The 32 block values for `time_ms`.
inline uint32_t Encode(uint64_t time_ms) {
  uint32_t t = static_cast<uint32_t>(time_ms % kTimeModulus);
  uint32_t check = ((t >> 16) + (t >> 8) + t) & 0xff;
  return (t << 8) | check;
}

// The time (ms modulo 2^24) from block values, or -1 when the check bits do not match.
inline int64_t Decode(uint32_t blocks) {
  uint32_t t = blocks >> 8;
  uint32_t check = ((t >> 16) + (t >> 8) + t) & 0xff;
  return check == (blocks & 0xff) ? static_cast<int64_t>(t) : -1;
}

// Milliseconds from a stamp painted at `stamp` to `now_ms`, across the wrap of the modulus.
inline int64_t Age(int64_t stamp, uint64_t now_ms) {
  return static_cast<int64_t>(
      (now_ms % kTimeModulus + kTimeModulus - static_cast<uint64_t>(stamp)) % kTimeModulus);
}

}  // namespace latency_stamp
