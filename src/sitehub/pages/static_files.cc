#include "static_files.h"

#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace sitehub {
namespace {

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A segment: words of WordChar joined by single dots, not starting with one.
bool SafeSegment(const std::string& s) {
  if (s.empty() || s.size() > 128 || s[0] == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.' && s[i - 1] == '.') return false;
    if (s[i] != '.' && !WordChar(s[i])) return false;
  }
  return true;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root, const std::map<std::string, std::string>& mounts)
    : root_(root), mounts_(mounts) {}

bool StaticFiles::SafePath(const std::string& path) {
  if (path.size() < 2 || path.size() > 512 || path[0] != '/') return false;
  size_t pos = 1;
  for (;;) {
    size_t slash = path.find('/', pos);
    if (!SafeSegment(path.substr(pos, slash == std::string::npos ? slash : slash - pos)))
      return false;
    if (slash == std::string::npos) return true;
    pos = slash + 1;
  }
}

std::string StaticFiles::MimeOf(const std::string& name) {
  static const std::map<std::string, std::string> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"}};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  auto it = kTypes.find(name.substr(dot + 1));
  return it == kTypes.end() ? "" : it->second;
}

int StaticFiles::Get(const std::string& path, std::string* body, std::string* mime) const {
  std::string p = path == "/" ? "/index.html" : path;
  if (!SafePath(p) || MimeOf(p).empty()) return 404;
  for (const auto& m : mounts_) {
    const std::string prefix = "/" + m.first + "/";
    if (p.compare(0, prefix.size(), prefix) == 0) {
      int status = Read(m.second, p.substr(prefix.size() - 1), body);
      if (status == 200) *mime = MimeOf(p);
      return status;
    }
  }
  int status = Read(root_, p, body);
  if (status == 200) *mime = MimeOf(p);
  return status;
}

int StaticFiles::Read(const std::string& dir, const std::string& rel, std::string* body) const {
  std::string base = RealPath(dir);
  std::string file = RealPath(dir + rel);
  if (base.empty() || file.empty() || file.compare(0, base.size() + 1, base + "/") != 0) return 404;
  std::ifstream in(file, std::ios::binary);
  if (!in) return 404;
  std::ostringstream s;
  s << in.rdbuf();
  if (!in.good() && !in.eof()) return 404;
  *body = s.str();
  return body->size() > kMaxFileBytes ? 404 : 200;
}

}  // namespace sitehub
