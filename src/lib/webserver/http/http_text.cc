#include "http_text.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace webserver {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Where the first name=value pair of a cookie header ends (its ';' or ','),
// npos when it runs to the end. Two memchr calls: find_first_of searches its
// set once per character.
size_t PairEnd(std::string_view s) {
  const void* semicolon = memchr(s.data(), ';', s.size());
  const size_t end =
      semicolon ? static_cast<size_t>(static_cast<const char*>(semicolon) - s.data()) : s.size();
  const void* comma = memchr(s.data(), ',', end);
  if (comma) return static_cast<size_t>(static_cast<const char*>(comma) - s.data());
  return semicolon ? end : std::string_view::npos;
}

}  // namespace

std::string PercentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = HexValue(in[i + 1]);
      int lo = HexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string RemoveDotSegments(std::string_view path) {
  // Most paths have no dot segment (in a path that starts with "/", one
  // always follows a "/") and come out as they went in.
  if (!path.empty() && path[0] == '/' && path.find("/.") == std::string_view::npos) {
    return std::string(path);
  }
  std::vector<std::string_view> segments;
  bool trailing_slash = false;
  size_t pos = (!path.empty() && path[0] == '/') ? 1 : 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(pos, end - pos);
    bool last = end == path.size();
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else if (seg == ".") {
      trailing_slash = last;
    } else if (!last || !seg.empty()) {
      segments.push_back(seg);
      trailing_slash = false;
    } else {
      trailing_slash = !segments.empty();
    }
    pos = end + 1;
  }
  std::string out;
  for (std::string_view seg : segments) {
    out += '/';
    out += seg;
  }
  if (out.empty() || trailing_slash) out += '/';
  return out;
}

std::string NormalizeTargetPath(std::string_view target) {
  std::string out;
  NormalizeTargetPath(target, &out);
  return out;
}

void NormalizeTargetPath(std::string_view target, std::string* out) {
  std::string_view path = target.substr(0, target.find('?'));
  // The common case, a plain path with nothing to resolve, without a
  // temporary string.
  if (!path.empty() && path[0] == '/' && path.find('%') == std::string_view::npos &&
      path.find("/.") == std::string_view::npos) {
    out->assign(path.data(), path.size());
  } else if (path.find('%') == std::string_view::npos) {
    *out = RemoveDotSegments(path);
  } else {
    *out = RemoveDotSegments(PercentDecode(path));
  }
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  std::optional<std::string_view> value = CookieValueView(header, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string_view> CookieValueView(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = PairEnd(header);
    std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || Trim(pair.substr(0, eq)) != name) continue;
    std::string_view value = Trim(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

long long LeadingDecimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The first 18 digits cannot leave the range; any further one is read
  // with care. Accumulated as a negative number, whose range holds LLONG_MIN.
  long long value = 0;
  const size_t safe_end = std::min(n, i + 18);
  for (; i < safe_end; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 - static_cast<int>(digit);
  }
  bool clamped = false;
  for (; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    if (clamped || value < (LLONG_MIN + static_cast<int>(digit)) / 10) {
      clamped = true;
    } else {
      value = value * 10 - static_cast<int>(digit);
    }
  }
  if (clamped) return negative ? LLONG_MIN : LLONG_MAX;
  if (negative) return value;
  return value == LLONG_MIN ? LLONG_MAX : -value;
}

}  // namespace webserver
