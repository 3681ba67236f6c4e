// The small `key = value` text format of the simulated devices' settings
// files: one setting per line, '#' starts a comment, blank lines are ignored.
#ifndef PLATFORM_SETTINGS_TEXT_H_
#define PLATFORM_SETTINGS_TEXT_H_

#include <stdint.h>

#include <functional>
#include <string>

namespace platform {

// Calls `setting(key, value)` for each setting line, blanks trimmed. Returns
// false at the first line without '=' or refused by `setting`, and names that
// line in `error`.
bool ParseSettingsText(const std::string& text,
                       const std::function<bool(const std::string&, const std::string&)>& setting,
                       std::string* error);

// A number without sign in decimal or with a 0x prefix in hexadecimal (a
// leading zero does not mean octal), at most `max`.
bool ParseSettingNumber(const std::string& text, uint64_t max, uint64_t* out);

// Reads a whole file. Returns false with errno set when it cannot be read.
bool ReadSettingsFile(const std::string& path, std::string* text);
// Replaces the file at `path` with `text` through a renamed temporary, so a
// reader sees the old or the new text, never a part. Logs on failure.
bool WriteSettingsFile(const std::string& path, const std::string& text);

}  // namespace platform

#endif  // PLATFORM_SETTINGS_TEXT_H_
