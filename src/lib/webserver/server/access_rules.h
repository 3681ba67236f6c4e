// Who may reach what on the web server, apart from logins: the addresses
// trusted on the open paths, and the cross-site tests on Host and Origin.
//
// Trusted are the local addresses (loopback unless a test names its own) and
// the "trusted addresses" setting, which lists the installation's other
// cameras (the network-push peers) and any management host. The setting is a
// file of addresses separated by blanks, commas or line ends; it is read at
// start and whenever the Device page changes it.
#ifndef WEBSERVER_SERVER_ACCESS_RULES_H_
#define WEBSERVER_SERVER_ACCESS_RULES_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http_request.h"

namespace webserver {

class AccessRules {
 public:
  // The header the pages send with every request they make by script; a
  // cross-site form or page cannot add it without the browser asking first.
  static constexpr char kPageHeader[] = "X-Parkcam-Page";

  // `local`: addresses that count as this machine; empty means every
  // loopback address (127.0.0.0/8, ::1). `host_names`: names the camera
  // answers to besides its addresses. `trusted_file`: where the setting
  // lives; empty keeps it in memory only.
  AccessRules(std::vector<std::string> local, std::vector<std::string> host_names,
              std::string trusted_file);

  // Reads the setting file again; a missing file is an empty setting.
  void Reload();
  // Parses `text` as the setting. False (nothing changed) when an entry is
  // not an IPv4 or IPv6 address or there are more than kMaxTrusted; else
  // stores it (in the file when there is one; false when it cannot be
  // written) and uses it from now on.
  bool SetTrusted(std::string_view text);
  // The setting as stored: addresses separated by one blank, in order.
  std::string TrustedText() const;

  // True for a local address or one in the setting.
  bool IsTrusted(const std::string& peer) const;
  // True when the Host header names this camera: the local address the
  // connection arrived on, a loopback name or address, or one of the host
  // names. A request without Host passes (HTTP/1.0).
  bool HostAllowed(const HttpRequest& hm, const std::string& local_address) const;
  // True when the request carries an Origin that is not the camera's own
  // (scheme http, host and port equal to the Host header).
  static bool ForeignOrigin(const HttpRequest& hm);
  // True when the request shows it came from the camera's own pages: an
  // Origin equal to its own, or no Origin and the page header (or an
  // Authorization header, which a cross-site page cannot add either).
  static bool FromOwnPage(const HttpRequest& hm);

  static constexpr size_t kMaxTrusted = 64;

 private:
  bool IsLocal(const std::string& peer) const;
  // Splits and checks `text`; false on a bad entry.
  static bool ParseList(std::string_view text, std::vector<std::string>* out);

  std::vector<std::string> local_;
  std::vector<std::string> host_names_;
  std::string trusted_file_;
  std::vector<std::string> trusted_;  // in the order stored
  std::set<std::string> trusted_set_;
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_ACCESS_RULES_H_
