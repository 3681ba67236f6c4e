// Operator logins of the site's pages, in memory: a random token per login,
// ended by logout or after kIdleMs without a request. Thread-safe.
#ifndef SITEHUB_PAGES_SESSION_STORE_H_
#define SITEHUB_PAGES_SESSION_STORE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace sitehub {

class SessionStore {
 public:
  static constexpr int64_t kIdleMs = 8 * 3600 * 1000LL;
  static constexpr size_t kMaxSessions = 256;

  // A new session of `user`; its token (64 hex digits). The oldest session
  // goes when kMaxSessions are open.
  std::string Create(const std::string& user, int64_t now_ms);
  // The user of `token` (and the session's idle time restarts), "" when no
  // such session is open.
  std::string Find(const std::string& token, int64_t now_ms);
  // Ends the session of `token` (nothing when none).
  void Remove(const std::string& token);

 private:
  struct Session {
    std::string user;
    int64_t created_ms = 0;
    int64_t last_ms = 0;
  };
  std::mutex mu_;
  std::map<std::string, Session> sessions_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_SESSION_STORE_H_
