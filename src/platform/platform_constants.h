// Values every process of the camera agrees on.
#ifndef PLATFORM_PLATFORM_CONSTANTS_H_
#define PLATFORM_PLATFORM_CONSTANTS_H_

#include <stddef.h>

namespace platform {

// The plate text of a space where no plate was read: "_无_" in GB2312, four
// bytes and the terminating NUL (the records copy all five).
constexpr char kNoPlateText[] = "\x5F\xCE\xDE\x5F";
constexpr size_t kNoPlateTextLength = sizeof kNoPlateText - 1;

}  // namespace platform

#endif  // PLATFORM_PLATFORM_CONSTANTS_H_
