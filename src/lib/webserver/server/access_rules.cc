#include "access_rules.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <strings.h>

#include <fstream>
#include <sstream>

#include "kxlogging.h"

namespace webserver {

namespace {

// The canonical text of an address (what the HTTP layer reports), or empty
// when `text` is not one. An IPv4-mapped IPv6 address is its IPv4 form.
std::string CanonicalAddress(std::string text) {
  if (text.size() > 7 && strncasecmp(text.c_str(), "::ffff:", 7) == 0 &&
      text.find('.') != std::string::npos) {
    text = text.substr(7);
  }
  char out[INET6_ADDRSTRLEN];
  unsigned char bytes[16];
  // inet_pton takes IPv4 only as four decimal parts without leading zeros:
  // what it takes is already the canonical text.
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return text;
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    return inet_ntop(AF_INET6, bytes, out, sizeof out) ? out : "";
  }
  return "";
}

// The host part of a Host header value: without the port, an IPv6 literal
// without its brackets.
std::string_view HostPart(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t end = host.find(']');
    return end == std::string_view::npos ? host : host.substr(1, end - 1);
  }
  size_t colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

AccessRules::AccessRules(std::vector<std::string> local, std::vector<std::string> host_names,
                         std::string trusted_file)
    : host_names_(std::move(host_names)), trusted_file_(std::move(trusted_file)) {
  for (const std::string& a : local) {
    std::string c = CanonicalAddress(a);
    if (!c.empty()) local_.push_back(c);
  }
  Reload();
}

void AccessRules::Reload() {
  if (trusted_file_.empty()) return;
  std::ifstream in(trusted_file_);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> list;
  if (!ParseList(text.str(), &list)) {
    KX_LOG(KX_LOG_ERROR) << "trusted addresses: unreadable entries in " << trusted_file_;
    return;
  }
  trusted_ = list;
  trusted_set_ = std::set<std::string>(list.begin(), list.end());
  KX_LOG(KX_LOG_NOTICE) << "trusted addresses: " << trusted_.size();
}

bool AccessRules::ParseList(std::string_view text, std::vector<std::string>* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of(" ,\t\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) {
      std::string c = CanonicalAddress(std::string(text.substr(i, end - i)));
      if (c.empty() || out->size() >= kMaxTrusted) return false;
      out->push_back(c);
    }
    i = end + 1;
  }
  return true;
}

bool AccessRules::SetTrusted(std::string_view text) {
  std::vector<std::string> list;
  if (!ParseList(text, &list)) return false;
  std::string stored;
  for (const std::string& a : list) stored += (stored.empty() ? "" : " ") + a;
  if (!trusted_file_.empty()) {
    std::string temp = trusted_file_ + ".new";
    std::ofstream f(temp, std::ios::trunc);
    f << stored << "\n";
    f.close();
    if (!f || rename(temp.c_str(), trusted_file_.c_str()) != 0) {
      KX_LOG(KX_LOG_ERROR) << "trusted addresses: cannot write " << trusted_file_;
      return false;
    }
  }
  trusted_ = list;
  trusted_set_ = std::set<std::string>(list.begin(), list.end());
  KX_LOG(KX_LOG_NOTICE) << "trusted addresses set: " << trusted_.size();
  return true;
}

std::string AccessRules::TrustedText() const {
  std::string out;
  for (const std::string& a : trusted_) out += (out.empty() ? "" : " ") + a;
  return out;
}

bool AccessRules::IsLocal(const std::string& peer) const {
  std::string c = CanonicalAddress(peer);
  if (c.empty()) return false;
  if (!local_.empty()) {
    for (const std::string& a : local_) {
      if (a == c) return true;
    }
    return false;
  }
  return c == "::1" || c.compare(0, 4, "127.") == 0;
}

bool AccessRules::IsTrusted(const std::string& peer) const {
  return IsLocal(peer) || trusted_set_.count(CanonicalAddress(peer)) > 0;
}

bool AccessRules::HostAllowed(const HttpRequest& hm, const std::string& local_address) const {
  const std::optional<std::string_view> host = hm.Header("Host");
  if (!host) return true;
  const std::string_view name = HostPart(*host);
  if (SameNoCase(name, "localhost")) return true;
  for (const std::string& n : host_names_) {
    if (SameNoCase(name, n)) return true;
  }
  if (name == local_address) return true;
  const std::string address = CanonicalAddress(std::string(name));
  if (address.empty()) return false;
  return address == CanonicalAddress(local_address) || address == "::1" ||
         address.compare(0, 4, "127.") == 0;
}

bool AccessRules::ForeignOrigin(const HttpRequest& hm) {
  const std::optional<std::string_view> origin = hm.Header("Origin");
  if (!origin) return false;
  const std::optional<std::string_view> host = hm.Header("Host");
  constexpr std::string_view kScheme = "http://";
  if (!host || origin->size() != kScheme.size() + host->size()) return true;
  return !SameNoCase(origin->substr(0, kScheme.size()), kScheme) ||
         !SameNoCase(origin->substr(kScheme.size()), *host);
}

bool AccessRules::FromOwnPage(const HttpRequest& hm) {
  if (hm.Header("Origin")) return !ForeignOrigin(hm);
  return hm.Header(kPageHeader).has_value() || hm.Header("Authorization").has_value();
}

}  // namespace webserver
