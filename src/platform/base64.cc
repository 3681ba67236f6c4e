#include "base64.h"

#include <stdint.h>

namespace kxbase {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Emits the bytes of `n` collected sextets (2..4) held in `acc`.
void Flush(uint32_t acc, int n, std::string* out) {
  if (n < 2) return;
  acc <<= 6 * (4 - n);
  out->push_back(static_cast<char>((acc >> 16) & 0xFF));
  if (n >= 3) out->push_back(static_cast<char>((acc >> 8) & 0xFF));
  if (n >= 4) out->push_back(static_cast<char>(acc & 0xFF));
}

bool DecodeStrict(const char* text, size_t len, std::string* out, size_t* used) {
  if (used) *used = 0;
  if (len % 4 != 0) return false;
  for (size_t i = 0; i < len; i += 4) {
    const unsigned char* q = reinterpret_cast<const unsigned char*>(text + i);
    bool last = i + 4 == len;
    int pad = 0;
    if (last && q[3] == '=') pad = (q[2] == '=') ? 2 : 1;
    uint32_t acc = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      int v = Value(q[k]);
      if (v < 0) return false;
      acc = (acc << 6) | static_cast<uint32_t>(v);
    }
    if (pad == 1 && (acc & 0x3)) return false;   // non-canonical trailing bits
    if (pad == 2 && (acc & 0xF)) return false;
    Flush(acc, 4 - pad, out);
    if (used) *used = i + 4;
  }
  return true;
}

bool DecodeLenient(const char* text, size_t len, std::string* out, size_t* used) {
  uint32_t acc = 0;
  int n = 0;
  size_t i = 0;
  for (; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') break;  // padding ends the data
    int v = Value(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++n == 4) {
      Flush(acc, 4, out);
      acc = 0;
      n = 0;
    }
  }
  Flush(acc, n, out);
  if (used) *used = i;
  return true;
}

}  // namespace

bool Base64::EncodeFromArray(const void* bytes, size_t count, std::string* out) {
  if (!out || (!bytes && count)) return false;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  out->reserve(out->size() + (count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out->push_back(kAlphabet[v >> 18]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back(kAlphabet[v & 63]);
  }
  size_t rest = count - i;
  if (rest) {
    uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out->push_back(kAlphabet[v >> 18]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out->push_back('=');
  }
  return true;
}

bool Base64::DecodeFromArray(const char* text, size_t len, int flags, std::string* out,
                             size_t* used) {
  if (!out || (!text && len)) return false;
  out->clear();
  if (flags == kStrict) return DecodeStrict(text, len, out, used);
  if (flags == kLenient) return DecodeLenient(text, len, out, used);
  return false;
}

}  // namespace kxbase
