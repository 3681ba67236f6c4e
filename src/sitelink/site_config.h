// Where the camera's site link sends its events: the stored setting
// "site_cfg_value" ({"enable": 0|1, "host": text, "port": n}) or the
// command line's HOST:PORT.
#ifndef SITELINK_SITE_CONFIG_H_
#define SITELINK_SITE_CONFIG_H_

#include <string>

namespace sitelink {

struct SiteConfig {
  bool enable = false;
  std::string host;
  int port = 1883;

  // The host to use: empty unless enabled with a host.
  std::string active_host() const { return enable ? host : std::string(); }
};

// The key of the setting, without a NUL byte, as the business server keeps it.
extern const char kSiteConfigKey[];

// Parses the stored document. False (reason in *why, *out untouched) when it
// is not JSON, or "enable" is not 0/1, "host" not a text of at most 253
// bytes, or "port" not 1-65535.
bool ParseSiteConfig(const std::string& text, SiteConfig* out, std::string* why);

// Parses "HOST:PORT" ("[v6-address]:PORT" too) as an enabled site. False
// for an empty host or a port outside 1-65535.
bool ParseSiteAddress(const std::string& text, SiteConfig* out);

}  // namespace sitelink

#endif  // SITELINK_SITE_CONFIG_H_
