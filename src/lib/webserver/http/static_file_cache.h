// The contents of small files served often, kept so that serving one again
// costs a stat() instead of opening and reading it. An entry is used only
// while the file still has the identity, size and times it had when it was
// read, and a file changed within the last seconds is not kept at all (a
// later change within the same tick of the file system's clock would not
// show in its times), so a document root edited on disk is served as it is.
#ifndef WEBSERVER_HTTP_STATIC_FILE_CACHE_H_
#define WEBSERVER_HTTP_STATIC_FILE_CACHE_H_

#include <stddef.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>

namespace webserver {

class StaticFileCache {
 public:
  // Largest file kept, and most bytes kept in all (the cache starts over
  // when a new file would pass it).
  static constexpr size_t kMaxFile = 65536;
  static constexpr size_t kMaxTotal = 256 * 1024;

  // The contents of `path` when they were kept from a file that `st` (just
  // taken by stat()) still describes; null otherwise.
  const std::string* Find(const std::string& path, const struct stat& st) const;
  // Keeps `contents`, read from the open file that `st` (its fstat()) describes,
  // when the file is small enough and has not changed lately.
  void Keep(const std::string& path, const struct stat& st, std::string contents);

 private:
  struct Entry {
    struct stat st;
    std::string contents;
  };

  std::unordered_map<std::string, Entry> entries_;
  size_t total_ = 0;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_STATIC_FILE_CACHE_H_
