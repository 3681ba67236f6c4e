// sitehub: the site service. Takes the cameras' events from the site broker,
// stores them, acknowledges them, publishes zone counts and serves the HTTP
// JSON interface.
//   sitehub --site FILE --db URL [--broker HOST:PORT] [--http [ADDR:]PORT]
//           [--group NAME] [--retention-days N] [--pages DIR]
// --pages DIR serves the site's pages from DIR (the plotting library from
// DIR/../../node_modules/uplot/dist at /vendor/) with operator logins, and
// the JSON interface then needs a login (see pages/page_router.h).
// Exit status 2: bad arguments or a bad site file; 1: the database or the
// HTTP port cannot be opened.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api_handler.h"
#include "clock.h"
#include "feed_publisher.h"
#include "http_server.h"
#include "hub_stats.h"
#include "ingest.h"
#include "kxlogging.h"
#include "message_queue.h"
#include "mqtt_link.h"
#include "page_server.h"
#include "site_file_parser.h"
#include "site_protocol.h"
#include "storage.h"

namespace {

std::atomic<bool> g_stop{false};

struct Options {
  std::string site, db, broker_host = "127.0.0.1", http_addr = "0.0.0.0", group = "sitehub";
  std::string pages;
  int broker_port = 1883, http_port = 8090;
  int64_t retention_days = 400;
};

constexpr size_t kQueueBound = 100000;
constexpr size_t kQueueBytes = 256 * 1024 * 1024;
constexpr size_t kMessagesPerWrite = 256;
constexpr int kRetentionRows = 10000;
constexpr int64_t kRetentionPeriodMs = 10 * 60 * 1000;
constexpr int kHttpWorkers = 4;

// A port 1-65535 from text; false otherwise.
bool Port(const std::string& s, int* out) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::stoi(s);
  return *out >= 1 && *out <= 65535;
}

// Splits "HOST:PORT" (or "PORT" when host_optional) into its parts.
bool HostPort(const std::string& s, bool host_optional, std::string* host, int* port) {
  size_t colon = s.rfind(':');
  if (colon == std::string::npos) return host_optional && Port(s, port);
  if (colon == 0) return false;
  *host = s.substr(0, colon);
  return Port(s.substr(colon + 1), port);
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return *why = "missing value after " + a, false;
    std::string v = argv[++i];
    if (a == "--site") {
      o->site = v;
    } else if (a == "--db") {
      o->db = v;
    } else if (a == "--broker") {
      if (!HostPort(v, false, &o->broker_host, &o->broker_port))
        return *why = "bad --broker", false;
    } else if (a == "--http") {
      if (!HostPort(v, true, &o->http_addr, &o->http_port)) return *why = "bad --http", false;
    } else if (a == "--group") {
      if (!siteproto::IsValidId(v)) return *why = "bad --group", false;
      o->group = v;
    } else if (a == "--pages") {
      o->pages = v;
    } else if (a == "--retention-days") {
      if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) < 1)
        return *why = "bad --retention-days", false;
      o->retention_days = std::stoi(v);
    } else {
      return *why = "unknown option " + a, false;
    }
  }
  if (o->site.empty() || o->db.empty()) return *why = "--site and --db are needed", false;
  if (!o->pages.empty() && access((o->pages + "/find.html").c_str(), R_OK) != 0)
    return *why = "--pages " + o->pages + ": no find.html there", false;
  return true;
}

void OnSignal(int) { g_stop = true; }

// One database retention step at most every kRetentionPeriodMs, or at once
// again while the last one deleted a full batch.
void Retention(sitehub::Storage* storage, int64_t days, int64_t now_ms, int64_t* next_ms) {
  if (now_ms < *next_ms) return;
  int64_t n = storage->DeleteOlderThan(now_ms - days * 86400000LL, kRetentionRows);
  if (n < 0) KX_LOG(KX_LOG_ERROR) << "retention: " << storage->error();
  if (n > 0) KX_LOG(KX_LOG_INFO) << "retention deleted " << n << " events";
  if (n == kRetentionRows) return;
  *next_ms = now_ms + kRetentionPeriodMs;
  KX_LOG(KX_LOG_INFO) << "database " << storage->DatabaseBytes() << " bytes";
}

// Takes the queued messages until g_stop.
void IngestLoop(const Options& o, sitehub::Ingest* ingest, sitehub::Storage* storage,
                sitehub::MessageQueue* queue, sitehub::MqttLink* link, sitehub::HubStats* stats) {
  int64_t next_retention = 0;
  while (!g_stop) {
    std::vector<sitehub::InMessage> msgs = queue->Take(kMessagesPerWrite, 500);
    stats->SetQueueLength(static_cast<int64_t>(queue->Size()));
    int64_t now = platform::WallMs();
    if (link->TakeConnected()) ingest->Reconnected(now);
    if (!msgs.empty()) ingest->Handle(msgs, now);
    if (link->connected()) ingest->Tick(now);
    Retention(storage, o.retention_days, now, &next_retention);
  }
}

// The handler of one HTTP worker, on a database connection of its own.
sitehub::HttpServer::Handler ApiWorker(const Options& o, const sitehub::ApiHandler& api) {
  std::string why;
  std::shared_ptr<sitehub::Storage> storage(sitehub::MakeStorage(o.db, &why));
  if (!storage->Open()) KX_LOG(KX_LOG_ERROR) << "http worker: " << storage->error();
  return [storage, &api](const std::string& method, const std::string& target) {
    sitehub::ApiReply r = api.Handle(method, target, storage.get(), platform::WallMs());
    return sitehub::HttpAnswer{r.status, "application/json", r.body};
  };
}

int Run(const Options& o) {
  sitehub::SiteFile site;
  std::string why;
  if (!sitehub::SiteFileParser().ParseFile(o.site, &site, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    KX_LOG(KX_LOG_ERROR) << why;
    return 2;
  }
  std::unique_ptr<sitehub::Storage> storage = sitehub::MakeStorage(o.db, &why);
  if (!storage) return std::fprintf(stderr, "sitehub: %s\n", why.c_str()), 2;
  if (!storage->Open()) {
    std::fprintf(stderr, "sitehub: %s\n", storage->error().c_str());
    KX_LOG(KX_LOG_ERROR) << storage->error();
    return 1;
  }
  sitehub::HubStats stats;
  sitehub::ApiHandler api(site, stats);
  sitehub::LiveFeed feed;
  sitehub::HttpServer http;
  // The pages' server answers with one database connection of its own.
  std::unique_ptr<sitehub::Storage> pages_storage;
  if (!o.pages.empty()) {
    pages_storage = sitehub::MakeStorage(o.db, &why);
    if (!pages_storage->Open())
      return std::fprintf(stderr, "sitehub: %s\n", pages_storage->error().c_str()), 1;
  }
  sitehub::PageServer pages(site, api, pages_storage.get(), &feed, o.pages,
                            o.pages + "/../../node_modules/uplot/dist");
  bool listening = o.pages.empty() ? http.Listen(o.http_addr, o.http_port, &why)
                                   : pages.Listen(o.http_addr, o.http_port, &why);
  if (!listening) return std::fprintf(stderr, "sitehub: %s\n", why.c_str()), 1;
  sitehub::MessageQueue queue(kQueueBound, kQueueBytes);
  sitehub::MqttLink link(o.broker_host, o.broker_port, o.group, &queue, &stats);
  if (!link.Start(&why)) return std::fprintf(stderr, "sitehub: %s\n", why.c_str()), 1;
  sitehub::FeedPublisher publisher(&link, &feed);
  std::thread http_thread([&] {
    if (!o.pages.empty()) return pages.Run();
    http.Run(kHttpWorkers, [&] { return ApiWorker(o, api); });
  });
  KX_LOG(KX_LOG_NOTICE) << "sitehub: " << site.cameras.size() << " cameras, " << site.zones.size()
                        << " zones; http port " << (o.pages.empty() ? http.port() : pages.port())
                        << ", broker " << o.broker_host << ":" << o.broker_port;
  sitehub::Ingest ingest(site, storage.get(), &publisher, &stats);
  IngestLoop(o, &ingest, storage.get(), &queue, &link, &stats);
  http.Stop();
  pages.Stop();
  http_thread.join();
  link.Stop();
  KX_LOG(KX_LOG_NOTICE) << "sitehub stopped";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  Options o;
  std::string why;
  if (!ParseOptions(argc, argv, &o, &why)) {
    std::fprintf(stderr,
                 "sitehub: %s\nusage: sitehub --site FILE --db URL [--broker HOST:PORT] "
                 "[--http [ADDR:]PORT] [--group NAME] [--retention-days N] [--pages DIR]\n",
                 why.c_str());
    return 2;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int rc = Run(o);
  ExitKxLogging();
  return rc;
}
