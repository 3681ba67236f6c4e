#include "session_store.h"

#include "password_hash.h"

namespace sitehub {

std::string SessionStore::Create(const std::string& user, int64_t now_ms) {
  std::string token = PasswordHash::RandomHex(32);
  if (token.empty()) return "";
  std::lock_guard<std::mutex> lock(mu_);
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second.last_ms < oldest->second.last_ms) oldest = it;
    sessions_.erase(oldest);
  }
  sessions_[token] = {user, now_ms, now_ms};
  return token;
}

std::string SessionStore::Find(const std::string& token, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return "";
  if (now_ms - it->second.last_ms > kIdleMs) {
    sessions_.erase(it);
    return "";
  }
  it->second.last_ms = now_ms;
  return it->second.user;
}

void SessionStore::Remove(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  sessions_.erase(token);
}

}  // namespace sitehub
