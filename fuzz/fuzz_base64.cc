// Base64: encoding then strict decoding gives the input back; decoding any
// text, strictly or leniently, never crashes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base64.h"

using kxbase::Base64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string encoded;
  if (!Base64::EncodeFromArray(data, size, &encoded)) abort();
  std::string decoded;
  size_t used = 0;
  if (!Base64::DecodeFromArray(encoded.data(), encoded.size(), Base64::kStrict, &decoded, &used) ||
      used != encoded.size() || decoded != std::string(reinterpret_cast<const char*>(data), size)) {
    abort();
  }
  const char* text = reinterpret_cast<const char*>(data);
  std::string out;
  Base64::DecodeFromArray(text, size, Base64::kStrict, &out, &used);
  Base64::DecodeFromArray(text, size, Base64::kLenient, &out, &used);
  return 0;
}
