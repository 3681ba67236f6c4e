// Text conversion of the device: plate texts are GB2312 (EUC-CN) byte strings,
// browsers get UTF-8.
#ifndef WEBSERVER_PLATFORM_TEXT_CONVERT_H_
#define WEBSERVER_PLATFORM_TEXT_CONVERT_H_

#include <string>

// Converts the NUL-terminated GB2312 text `in` to UTF-8 into *out (replacing
// its content). Conversion stops at the first byte sequence that is not
// GB2312; *out then holds the text converted before it. Returns true when the
// whole text converted, false otherwise (also for a null argument).
bool GB2312ToUTF8(std::string* out, const char* in);

#endif  // WEBSERVER_PLATFORM_TEXT_CONVERT_H_
