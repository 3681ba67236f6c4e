// The HTTP server of the site's pages and sitehub's JSON interface: Boost.Beast,
// one thread per connection (at most kMaxConnections; more wait in the
// backlog; one address holds at most kMaxPerAddress, more are closed), a
// client silent for 10 s dropped. The live stream /api/events is
// server-sent events: every zone's count at once, then each change as it is
// published ("event: zone", data: the zone count message), a comment every
// 15 s to find closed clients.
#ifndef SITEHUB_PAGES_PAGE_SERVER_H_
#define SITEHUB_PAGES_PAGE_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api_handler.h"
#include "live_feed.h"
#include "page_router.h"
#include "static_files.h"
#include "storage.h"

namespace sitehub {

class PageServer {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr int kMaxPerAddress = 16;

  // The pages from `pages_dir` (and `vendor_dir` at /vendor/), the JSON
  // interface of `api` on `storage` (used by one request at a time).
  PageServer(const SiteFile& site, const ApiHandler& api, Storage* storage, LiveFeed* feed,
             const std::string& pages_dir, const std::string& vendor_dir);
  ~PageServer();
  // Binds `addr`:`port` (0: any free port). False with `why` set.
  bool Listen(const std::string& addr, int port, std::string* why);
  int port() const;
  // Serves until Stop(); returns when every connection has ended.
  void Run();
  void Stop() { stop_ = true; }

 private:
  struct Impl;
  // sitehub's JSON interface on the pages' database connection (one at a time).
  std::pair<int, std::string> CallApi(const std::string& method, const std::string& target);
  // camera -> picture path of the newest event among its spaces.
  std::map<std::string, std::string> NewestPictures();

  const SiteFile& site_;
  const ApiHandler& api_;
  Storage* storage_;
  LiveFeed* feed_;
  std::mutex db_mu_;
  StaticFiles files_;
  PageRouter router_;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stop_{false};
  std::mutex conn_mu_;
  std::condition_variable conn_cv_;
  int connections_ = 0;
  std::map<std::string, int> per_address_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_PAGE_SERVER_H_
