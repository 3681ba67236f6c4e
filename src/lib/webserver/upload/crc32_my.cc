#include "crc32_my.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_MY_CLMUL 1
#endif

namespace webserver {

namespace {

#ifdef CRC32_MY_CLMUL

// Carry-less multiplication folding (the reflected form): 64 bytes are kept
// in four 128-bit lanes and each lane is folded 512 bits onwards per round,
// then the lanes are folded into one, down to 64 bits, and reduced to the CRC
// by Barrett's method. The constants are powers of x modulo the polynomial,
// bit-reflected, for the fold distances used.
constexpr uint64_t kFold512[2] = {0x0154442bd4, 0x01c6e41596};  // x^(4*128+32), x^(4*128-32)
constexpr uint64_t kFold128[2] = {0x01751997d0, 0x00ccaa009e};  // x^(128+32), x^(128-32)
constexpr uint64_t kFold64[2] = {0x0163cd6124, 0};              // x^64
constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};  // polynomial, quotient

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__attribute__((target("sse2"))) __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The running register (not complemented) over `len` bytes: len >= 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t reg, const uint8_t* p,
                                                             size_t len) {
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  len -= 64;
  __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold512));
  for (; len >= 64; p += 64, len -= 64) {
    x1 = Fold(x1, k, Load(p));
    x2 = Fold(x2, k, Load(p + 16));
    x3 = Fold(x3, k, Load(p + 32));
    x4 = Fold(x4, k, Load(p + 48));
  }
  k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold128));
  x1 = Fold(Fold(Fold(x1, k, x2), k, x3), k, x4);
  for (; len >= 16; p += 16, len -= 16) x1 = Fold(x1, k, Load(p));
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFold64));
  x1 =
      _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
  // Barrett reduction to 32 bits.
  k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBarrett));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif  // CRC32_MY_CLMUL

uint32_t Zlib(uint32_t crc, const uint8_t* bytes, size_t count) {
  return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(count)));
}

}  // namespace

uint32_t crc32_my(uint32_t crc, const void* bytes, unsigned count) {
  if (count == 0) return crc;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
#ifdef CRC32_MY_CLMUL
  if (count >= 64 && HasClmul()) {
    const size_t bulk = count & ~size_t{15};
    crc = ~FoldBlocks(~crc, p, bulk);
    return Zlib(crc, p + bulk, count - bulk);
  }
#endif
  return Zlib(crc, p, count);
}

}  // namespace webserver
