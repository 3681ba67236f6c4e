#include "settings_text.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kxlogging.h"

namespace platform {

namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

bool ParseSettingsText(const std::string& text,
                       const std::function<bool(const std::string&, const std::string&)>& setting,
                       std::string* error) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || !setting(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
      *error = "line " + std::to_string(number) + ": " + line;
      return false;
    }
  }
  return true;
}

bool ParseSettingNumber(const std::string& text, uint64_t max, uint64_t* out) {
  const char* start = text.c_str();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start += 2;
  }
  // strtoull would take a sign or leading blanks; a setting has neither.
  if (!isxdigit(static_cast<unsigned char>(*start))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(start, &end, base);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

bool ReadSettingsFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string all;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    all.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  *text = std::move(all);
  return true;
}

bool WriteSettingsFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      KX_LOG(KX_LOG_ERROR) << "write " << tmp << ": " << strerror(errno);
      return false;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    KX_LOG(KX_LOG_ERROR) << "rename " << tmp << ": " << strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
