// The HTTP JSON interface of sitehub as a function of (request, storage):
//   GET /api/zones                       zones with level, free, total
//   GET /api/spaces?zone=Z               the spaces of a zone and their state
//   GET /api/find?plate=P                events whose plate contains P (look-alike
//                                        characters fold), newest first, at most 20
//   GET /api/history?zone=&from=&to=&bin= occupancy bins (ms times, bin in s, default 1800)
//   GET /api/cameras                     delivery state of every camera
//   GET /api/health                      events/s, database size, counts, queue
// A bad parameter is a 400 with {"error": "..."}.
#ifndef SITEHUB_API_HANDLER_H_
#define SITEHUB_API_HANDLER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "hub_stats.h"
#include "site_file.h"
#include "storage.h"

namespace sitehub {

struct ApiReply {
  int status = 200;
  std::string body;  // JSON
};

class ApiHandler {
 public:
  static constexpr int kFindLimit = 20;
  static constexpr int64_t kMaxBins = 10000;

  ApiHandler(const SiteFile& site, const HubStats& stats) : site_(site), stats_(stats) {}
  // The reply to `method` `target` (path and query) at `now_ms`.
  ApiReply Handle(const std::string& method, const std::string& target, Storage* storage,
                  int64_t now_ms) const;

 private:
  using Query = std::map<std::string, std::string>;
  ApiReply Zones(Storage* storage) const;
  ApiReply Spaces(const Query& q, Storage* storage) const;
  ApiReply Find(const Query& q, Storage* storage) const;
  ApiReply History(const Query& q, Storage* storage) const;
  ApiReply Cameras(Storage* storage) const;
  ApiReply Health(Storage* storage, int64_t now_ms) const;
  // The events stored; counting millions takes a while, so from
  // kCountCacheFrom events on a count is reused for kCountCacheMs.
  int64_t EventCount(Storage* storage, int64_t now_ms) const;
  // Camera id -> address: from its status, else from the site file.
  bool Addresses(Storage* storage, std::map<std::string, std::string>* out) const;

  static constexpr int64_t kCountCacheFrom = 1000000;
  static constexpr int64_t kCountCacheMs = 30000;

  const SiteFile& site_;
  const HubStats& stats_;
  mutable std::mutex count_mu_;
  mutable int64_t count_ = 0;
  mutable int64_t counted_at_ = 0;
};

// Splits "a=1&b=x%20y" into decoded pairs; false on a bad escape.
bool ParseQuery(const std::string& query, std::map<std::string, std::string>* out);

}  // namespace sitehub

#endif  // SITEHUB_API_HANDLER_H_
