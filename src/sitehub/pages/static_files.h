// Files of the site's pages under a document root. A request path is served
// only when every segment is [A-Za-z0-9_-] words joined by single dots (so
// no "..", no hidden file, no escape), its file lies under the root after
// symbolic links are resolved, and its extension has a known MIME type.
#ifndef SITEHUB_PAGES_STATIC_FILES_H_
#define SITEHUB_PAGES_STATIC_FILES_H_

#include <map>
#include <string>

namespace sitehub {

class StaticFiles {
 public:
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // Serves `root` at `/`, and each (prefix, dir) of `mounts` at /prefix/.
  explicit StaticFiles(const std::string& root,
                       const std::map<std::string, std::string>& mounts = {});
  // 200 with the file's bytes and MIME type; 404 for a path refused or not
  // found. "/" is "/index.html".
  int Get(const std::string& path, std::string* body, std::string* mime) const;
  // The MIME type of a file name's extension; "" for one not served.
  static std::string MimeOf(const std::string& name);
  // True for a path made only of well-formed segments (see above).
  static bool SafePath(const std::string& path);

 private:
  int Read(const std::string& dir, const std::string& rel, std::string* body) const;
  std::string root_;
  std::map<std::string, std::string> mounts_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_STATIC_FILES_H_
