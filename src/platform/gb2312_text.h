// Text conversion of the device: plate texts are GB2312 (EUC-CN) byte
// strings; browsers, consoles and command lines use UTF-8. The one converter
// between the two, over iconv.
#ifndef PLATFORM_GB2312_TEXT_H_
#define PLATFORM_GB2312_TEXT_H_

#include <string>

namespace platform {

// Converts the GB2312 bytes `gb` to UTF-8 into *out (replacing its content).
// Conversion stops at the first byte sequence that is not GB2312 (a cut-off
// character at the end included); *out then holds the text converted before
// it. Returns true when the whole text converted.
bool Gb2312ToUtf8(const std::string& gb, std::string* out);

// Converts the UTF-8 text `utf8` to GB2312 into *out. Returns false, leaving
// *out as it was, when the text is not UTF-8 or has a character GB2312
// lacks.
bool Utf8ToGb2312(const std::string& utf8, std::string* out);

}  // namespace platform

#endif  // PLATFORM_GB2312_TEXT_H_
