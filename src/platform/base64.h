// Base64 codec, standard alphabet with padding.
#ifndef PLATFORM_BASE64_H_
#define PLATFORM_BASE64_H_

#include <stddef.h>

#include <string>

namespace kxbase {

class Base64 {
 public:
  // Decoder flag words.
  // Strict: padding required, no white space, the whole text must decode.
  static constexpr int kStrict = 21;
  // Lenient: characters outside the alphabet are skipped, padding optional,
  // decoding may end at any character.
  static constexpr int kLenient = 43;

  // Appends the encoding of `count` bytes to *out. Returns false when out is null.
  static bool EncodeFromArray(const void* bytes, size_t count, std::string* out);
  // Decodes `len` characters of `text` with the given flag word into *out
  // (replacing its content). *used, when not null, receives the number of
  // characters consumed. Returns false on a malformed text (strict) or an
  // unknown flag word; *out then holds what decoded before the fault.
  static bool DecodeFromArray(const char* text, size_t len, int flags, std::string* out,
                              size_t* used);
};

}  // namespace kxbase

#endif  // PLATFORM_BASE64_H_
