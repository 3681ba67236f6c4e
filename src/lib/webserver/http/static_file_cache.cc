#include "static_file_cache.h"

#include <time.h>

#include "clock.h"

namespace webserver {

namespace {

// Files changed this recently are not kept: a change within the same tick of
// the file system's clock would leave their times as they are.
constexpr time_t kSettleSeconds = 2;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

}  // namespace

const std::string* StaticFileCache::Find(const std::string& path, const struct stat& st) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || !SameFile(it->second.st, st)) return nullptr;
  return &it->second.contents;
}

void StaticFileCache::Keep(const std::string& path, const struct stat& st, std::string contents) {
  if (contents.size() > kMaxFile || contents.size() != static_cast<size_t>(st.st_size)) return;
  const int64_t now_s = platform::WallMs() / 1000;
  if (st.st_mtim.tv_sec > now_s - kSettleSeconds || st.st_ctim.tv_sec > now_s - kSettleSeconds) {
    return;
  }
  auto it = entries_.find(path);
  if (it != entries_.end()) {
    total_ -= it->second.contents.size();
    entries_.erase(it);
  }
  if (total_ + contents.size() > kMaxTotal) {
    entries_.clear();
    total_ = 0;
  }
  total_ += contents.size();
  entries_[path] = Entry{st, std::move(contents)};
}

}  // namespace webserver
