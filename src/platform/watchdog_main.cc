// watchdog: watches the keys that processes register and feed (see
// watchdog.h) and logs a key that has not been fed within its limit, and
// again when it is fed once more.
//   watchdog [-v level] [-d dir] [-i interval_ms] [-n checks]
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "kxlogging.h"

namespace {

struct KeyState {
  bool stale = false;
};

bool ReadLimit(const std::string& path, std::string* name, int* limit_s) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char n[80] = {0};
  int pid = 0, interval = 0, limit = 0;
  int got = fscanf(f, "%79s %d %d %d", n, &pid, &interval, &limit);
  fclose(f);
  if (got != 4 || limit <= 0) return false;
  *name = n;
  *limit_s = limit;
  return true;
}

void CheckOnce(const std::string& dir, std::map<std::string, KeyState>* states) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    std::string name;
    int limit = 0;
    if (stat(path.c_str(), &st) != 0 || !ReadLimit(path, &name, &limit)) continue;
    KeyState& s = (*states)[name];
    bool stale = now - st.st_mtime > limit;
    if (stale && !s.stale) {
      KX_LOG(KX_LOG_ERROR)
          << "watchdog: key \"" << name << "\" not fed for " << (now - st.st_mtime) << " s";
    } else if (!stale && s.stale) {
      KX_LOG(KX_LOG_NOTICE) << "watchdog: key \"" << name << "\" fed again";
    }
    s.stale = stale;
  }
  closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  const char* env_dir = getenv("PARKCAM_WATCHDOG_DIR");
  std::string dir = (env_dir && *env_dir) ? env_dir : "/tmp/parkcam-watchdog";
  int interval_ms = 1000;
  long checks = -1;
  int opt;
  while ((opt = getopt(argc, argv, "v:d:i:n:")) != -1) {
    switch (opt) {
      case 'v': break;  // verbosity is taken from KXLOG_LEVEL
      case 'd': dir = optarg; break;
      case 'i': interval_ms = atoi(optarg) > 0 ? atoi(optarg) : 1000; break;
      case 'n': checks = atol(optarg); break;
      default:
        fprintf(stderr, "usage: %s [-v level] [-d dir] [-i interval_ms] [-n checks]\n", argv[0]);
        return 2;
    }
  }
  KX_LOG(KX_LOG_NOTICE) << "watchdog watching " << dir;
  std::map<std::string, KeyState> states;
  for (long i = 0; checks < 0 || i < checks; ++i) {
    CheckOnce(dir, &states);
    usleep(static_cast<useconds_t>(interval_ms) * 1000);
  }
  ExitKxLogging();
  return 0;
}
