#include "watchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "kxlogging.h"

namespace {

std::mutex g_mu;
std::vector<std::string> g_paths;  // key k is g_paths[k - 1]

std::string WatchdogDir() {
  const char* dir = getenv("PARKCAM_WATCHDOG_DIR");
  return (dir && *dir) ? dir : "/tmp/parkcam-watchdog";
}

bool ValidName(const char* name) {
  if (!name || !*name || strlen(name) > 64) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int RegisterWatchDogKey(const char* name, int interval_s, int limit_s) {
  if (!ValidName(name) || interval_s <= 0 || limit_s <= 0) {
    KX_LOG(KX_LOG_ERROR) << "RegisterWatchDogKey: bad arguments";
    return 0;
  }
  std::string dir = WatchdogDir();
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    KX_LOG(KX_LOG_ERROR) << "watchdog dir " << dir << ": " << strerror(errno);
    return 0;
  }
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    KX_LOG(KX_LOG_ERROR) << "watchdog key " << path << ": " << strerror(errno);
    return 0;
  }
  fprintf(f, "%s %d %d %d\n", name, (int)getpid(), interval_s, limit_s);
  fclose(f);
  std::lock_guard<std::mutex> lock(g_mu);
  g_paths.push_back(path);
  return (int)g_paths.size();
}

int FeedDog(int key) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (key <= 0 || key > (int)g_paths.size()) return -1;
    path = g_paths[key - 1];
  }
  // The modification time is the feed record.
  if (utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) {
    KX_LOG(KX_LOG_ERROR) << "FeedDog " << path << ": " << strerror(errno);
    return -1;
  }
  return 0;
}
