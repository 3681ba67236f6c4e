// What the site's pages ask of sitehub, apart from the wire:
//   GET  any file path             the pages (public; they hold no data)
//   POST /login {"user","password"} a session cookie (HttpOnly, SameSite=Strict);
//                                  a refusal held back by the address's failures
//   POST /logout                   ends the session
//   GET  /api/session              {"user"} of the session, else 401
//   GET  /api/kiosk/find?plate=P   public: cars parked now whose plate contains
//                                  P (look-alikes fold), at most kKioskResults,
//                                  only what a driver needs; kKioskBurst searches
//                                  per address, then one every kKioskPeriodMs (429)
//   GET  /api/kiosk/plan?level=L   public: a level's plan (size, space positions)
//   GET  /api/site                 levels, zones and signs of the site file
//   GET  /api/pictures             the newest picture of each camera
//   GET  /api/events               the live stream of zone counts (stream = true)
//   GET  /api/health               sitehub's health (public: no site data)
//   GET  /api/...                  sitehub's JSON interface
// Every /api/ path not named public needs a session (401 without).
#ifndef SITEHUB_PAGES_PAGE_ROUTER_H_
#define SITEHUB_PAGES_PAGE_ROUTER_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "login_throttle.h"
#include "page_request.h"
#include "rate_limiter.h"
#include "session_store.h"
#include "site_file.h"
#include "static_files.h"

namespace sitehub {

class PageRouter {
 public:
  static constexpr int kKioskResults = 4;
  static constexpr int kKioskBurst = 10;
  static constexpr int64_t kKioskPeriodMs = 3000;

  // sitehub's JSON interface: (method, target) -> (status, body).
  using Api = std::function<std::pair<int, std::string>(const std::string&, const std::string&)>;
  // The newest picture path of each camera (camera -> path).
  using Pictures = std::function<std::map<std::string, std::string>()>;
  // Holds a thread for `ms` (the answer to a failed login).
  using Sleep = std::function<void(int64_t ms)>;

  PageRouter(const SiteFile& site, const StaticFiles& files, Api api, Pictures pictures,
             Sleep sleep);
  // The answer to `req` at `now_ms`.
  PageAnswer Handle(const PageRequest& req, int64_t now_ms);

 private:
  // A session for a user of the site file whose password checks; else 401,
  // held back by the address's failures.
  PageAnswer Login(const PageRequest& req, int64_t now_ms);
  // Ends the request's session and clears its cookie.
  PageAnswer Logout(const PageRequest& req);
  // The kiosk's candidates for ?plate= (see above), 429 past the limit.
  PageAnswer KioskFind(const std::map<std::string, std::string>& q, const std::string& peer,
                       int64_t now_ms);
  // The plan of ?level=: its size and every space's name, zone and position.
  PageAnswer KioskPlan(const std::map<std::string, std::string>& q) const;
  // Levels, zones and signs (sign, zone, display address) of the site file.
  PageAnswer Site() const;
  // camera -> URL of its newest picture ("" when it has no address).
  PageAnswer PicturesOfCameras();
  // A file of the pages, or 404.
  PageAnswer File(const std::string& path) const;
  // The user of the request's session cookie, "" without one.
  std::string UserOf(const PageRequest& req, int64_t now_ms);

  const SiteFile& site_;
  const StaticFiles& files_;
  Api api_;
  Pictures pictures_;
  Sleep sleep_;
  SessionStore sessions_;
  LoginThrottle throttle_;
  RateLimiter kiosk_limit_{kKioskBurst, kKioskPeriodMs};
};

// The value of cookie `name` in a Cookie header, "" when absent.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace sitehub

#endif  // SITEHUB_PAGES_PAGE_ROUTER_H_
