// The web server's name for the GB2312 to UTF-8 conversion (gb2312_text.h).
#ifndef PLATFORM_TEXT_CONVERT_H_
#define PLATFORM_TEXT_CONVERT_H_

#include <string>

#include "gb2312_text.h"

// Converts the NUL-terminated GB2312 text `in` as platform::Gb2312ToUtf8
// does; false also for a null argument.
inline bool GB2312ToUTF8(std::string* out, const char* in) {
  return out != nullptr && in != nullptr && platform::Gb2312ToUtf8(in, out);
}

#endif  // PLATFORM_TEXT_CONVERT_H_
