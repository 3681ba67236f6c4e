#include "image_store.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jpeg_writer.h"
#include "kxlogging.h"

namespace videosvc {

namespace {

bool IsOurs(const std::string& name) {
  const bool full = name.compare(0, 5, "full_") == 0;
  const bool space =
      name.size() > 3 && name[0] == 's' && name[1] >= '1' && name[1] <= '3' && name[2] == '_';
  const bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
  const bool part = name.size() > 9 && name.compare(name.size() - 9, 9, ".jpg.part") == 0;
  return (full || space) && (jpeg || part);
}

}  // namespace

bool ImageStore::Open() {
  if (mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
    KX_LOG(KX_LOG_ERROR) << "picture folder " << dir_ << ": " << strerror(errno);
    return false;
  }
  DIR* d = opendir(dir_.c_str());
  if (!d) {
    KX_LOG(KX_LOG_ERROR) << "picture folder " << dir_ << ": " << strerror(errno);
    return false;
  }
  while (dirent* e = readdir(d)) {
    if (IsOurs(e->d_name)) unlink((dir_ + "/" + e->d_name).c_str());
  }
  closedir(d);
  return true;
}

std::string ImageStore::Save(const YuvCanvas& canvas, const Rect& area, int kind,
                             const std::string& name) {
  if (!JpegWriter::Write(canvas, area, dir_ + "/" + name)) return "";
  std::deque<std::string>& kept = kept_[kind];
  kept.push_back(name);
  while (kept.size() > static_cast<size_t>(kKeep)) {
    unlink((dir_ + "/" + kept.front()).c_str());
    kept.pop_front();
  }
  return "/snap/" + name;
}

std::string ImageStore::SaveFull(const YuvCanvas& canvas, uint32_t number) {
  char name[32];
  snprintf(name, sizeof name, "full_%06u.jpg", number);
  return Save(canvas, {0, 0, canvas.width(), canvas.height()}, 0, name);
}

std::string ImageStore::SaveSpace(const YuvCanvas& canvas, int space, const Rect& area,
                                  uint32_t number) {
  char name[32];
  snprintf(name, sizeof name, "s%d_%06u.jpg", space + 1, number);
  return Save(canvas, area, space + 1, name);
}

}  // namespace videosvc
