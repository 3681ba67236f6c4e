// Text helpers of the HTTP layer: URI paths, header values, cookies.
#ifndef WEBSERVER_HTTP_HTTP_TEXT_H_
#define WEBSERVER_HTTP_HTTP_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace webserver {

// ASCII letters as lower case, every other byte as it is.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` begins with `prefix`, letters compared without regard to
// case. Inline: header names and endpoint patterns are compared per request,
// and most comparisons end at the first byte.
inline bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoreCase(a, b);
}

// Decodes %XX escapes. A "%" not followed by two hexadecimal digits stays as
// it is; "+" stays "+" (this is a path, not a form).
std::string PercentDecode(std::string_view in);

// Resolves "." and ".." segments of an absolute path; ".." at the top stays at
// "/". Empty segments ("//") are kept. A path not starting with "/" gets one.
std::string RemoveDotSegments(std::string_view path);

// The routing form of a request target: the path before any "?", decoded,
// dot segments resolved.
std::string NormalizeTargetPath(std::string_view target);
// The same into `*out`, whose storage is reused.
void NormalizeTargetPath(std::string_view target, std::string* out);

// The value of cookie `name` in a Cookie header value ("a=1; b=2"). Names are
// compared exactly; a value in double quotes is unquoted. nullopt when absent.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);
// The same as a piece of `header`.
std::optional<std::string_view> CookieValueView(std::string_view header, std::string_view name);

// The number strtoll(text, nullptr, 10) reads from `text` (up to any zero
// byte) in the C locale: blanks, a sign and the digits that follow, clamped
// to the range of long long; 0 when there are no digits.
long long LeadingDecimal(std::string_view text);

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_TEXT_H_
