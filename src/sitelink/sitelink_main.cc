// sitelink [--camera-id ID] [--outbox DIR] [--site HOST:PORT]
// The camera's link to the site service; runs until it is killed.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "kvdb_store.h"
#include "kxlogging.h"
#include "site_link.h"

namespace {

constexpr int kUsageStatus = 2;

void Usage() {
  fprintf(stderr, "usage: sitelink [--camera-id ID] [--outbox DIR] [--site HOST:PORT]\n");
}

// The outbox lives beside the simulated camera's other data when it runs
// under a run directory, else where the camera keeps its own.
std::string DefaultOutbox() {
  const char* run = getenv("PARKCAM_RUN_DIR");
  return run && *run ? std::string(run) + "/sitelink" : "/tmp/app/sitelink";
}

// Creates the parents of `dir` (the outbox makes the last level itself).
void MakeParents(const std::string& dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    mkdir(dir.substr(0, at).c_str(), 0755);
  }
}

bool ParseArgs(int argc, char** argv, sitelink::SiteLink::Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--camera-id") {
      o->camera_id = value;
    } else if (arg == "--outbox") {
      o->outbox_dir = value;
    } else if (arg == "--site") {
      if (!sitelink::ParseSiteAddress(value, &o->site)) return false;
      o->site_given = true;
    } else {
      return false;
    }
  }
  return !o->outbox_dir.empty();
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  sitelink::SiteLink::Options options;
  options.outbox_dir = DefaultOutbox();
  if (!ParseArgs(argc, argv, &options)) {
    Usage();
    return kUsageStatus;
  }
  MakeParents(options.outbox_dir);
  platform::KvdbStore store;
  if (!store.Connect("127.0.0.1", 5299)) {
    KX_LOG(KX_LOG_NOTICE) << "store not up yet; reading the site setting later";
  }
  sitelink::SiteLink link(options, &store);
  std::string why;
  if (!link.Start(&why)) {
    KX_LOG(KX_LOG_ERROR) << "sitelink: " << why;
    fprintf(stderr, "sitelink: %s\n", why.c_str());
    return kUsageStatus;
  }
  while (!link.refused()) link.RunOnce(1000);
  fprintf(stderr, "sitelink: the camera's serial number is no valid camera id\n");
  return kUsageStatus;
}
