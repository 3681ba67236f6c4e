// Login sessions of the web server: the table of 100 places, login and
// logout, the session cookie "korvane_parking", and the firmware upload
// endpoint (its access step and flag; the image goes to FirmwareUpload).
//
// The web server never checks a password itself: the system service on the
// bus does ("check_user_pass"). A session identifier is derived from the login
// request, the session's times and a random value from the kernel's
// cryptographic source.
#ifndef WEBSERVER_SESSION_MORVEL_WEB_SERVER_SESSION_H_
#define WEBSERVER_SESSION_MORVEL_WEB_SERVER_SESSION_H_

#include <json/json.h>
#include <stdint.h>

#include <boost/enable_shared_from_this.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bus_link.h"
#include "dpclient.h"
#include "firmware_upload.h"
#include "http_connection.h"
#include "http_request.h"
#include "static_file_server.h"

namespace webserver {

class HttpServer;
class MorvelWebServer;

// One place of the session table; id 0 marks a free place. The record's
// bytes (padding zeroed) go into the identifier's digest.
struct session {
  int64_t id;        // 64 bits of digest over 64 random bits: not guessable
  double created;    // seconds on the session clock
  double last_used;  // last request that found the session through its cookie
  int64_t random_value;
};

class MorvelWebServerSession : public boost::enable_shared_from_this<MorvelWebServerSession> {
 public:
  static constexpr int kSessionCount = 100;
  static constexpr double kSessionLifetime = 300.0;  // seconds since last use
  static constexpr double kCheckInterval = 5.0;
  static constexpr int kRequestTimeoutMs = 3000;
  static const char kCookieName[];  // "korvane_parking"

  // Seconds on a steady clock; the session times and expiry use it.
  using Clock = std::function<double()>;
  // A random 64-bit value for a new session.
  using Random = std::function<int64_t()>;

  // `server` answers the access test of uploads; `bus` carries the password
  // check and the session-end notices. Both outlive the session object.
  MorvelWebServerSession(MorvelWebServer* server, BusLink* bus);
  virtual ~MorvelWebServerSession();

  // Stores a copy of the static-serving options (the document root).
  void SetHttpOpts(const StaticFileServer& opts);
  // Registers the login, logout and upload endpoints and arms the first
  // session check.
  void InitMGConn(HttpServer& listener);

  // The session named by the request's cookie, or null; a hit counts as use.
  session* GetSession(const HttpRequest& hm);
  // A new session for a successful login, in a free place or in the place of
  // the least recently used session (which ends).
  session* CreateSession(const std::string& user, const HttpRequest& hm);
  // Ends a session: tells the bus, then frees the place.
  void DestroySession(session* s);
  // What log lines show of a session: a short digest of its identifier,
  // enough to tell sessions apart, useless to take one over.
  static std::string LogTag(int64_t id);
  // Ends every session unused for longer than the lifetime.
  void CheckSessions();
  // What `then` gets: the connection (never null) and whether the system
  // service accepted the credentials.
  using PasswordThen = std::function<void(HttpConnection* nc, bool ok)>;
  // Asks the system service whether the posted credentials are right, holding
  // `nc` meanwhile; `then` runs unless the connection has closed. A client
  // with too many requests waiting is refused at once.
  void CheckPassword(HttpConnection& nc, const Json::Value& login, PasswordThen then);
  static void OnDpCheckUser(DpPollHandle handle, const _TagDpMsg* reply, void* user);

  void OnLoginHandle(HttpConnection& nc, int ev, const HttpEventData& data);
  void OnLogoutHandle(HttpConnection& nc, int ev, const HttpEventData& data);
  void UploadHandle(HttpConnection& nc, int ev, const HttpEventData& data);

  // Seconds the answer to a failed login waits, after `failures` failures
  // in a row from one address (this one included): none for the first two,
  // then 1, 2, 4 and at most kMaxLoginDelay.
  static double LoginDelay(int failures);
  static constexpr double kMaxLoginDelay = 8.0;
  // Addresses whose failures are remembered; beyond, the stalest is forgotten.
  static constexpr size_t kMaxFailingClients = 1024;
  // Failures in a row from `peer` (0 after a success).
  int FailedLogins(const std::string& peer) const;

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Seconds a session lives after its last use (kSessionLifetime unless a
  // test shortens it).
  void SetLifetime(double seconds) { lifetime_ = seconds; }
  void SetRandom(Random random) { random_ = std::move(random); }
  double Now() const { return clock_(); }
  const session* sessions() const { return sessions_; }

  // An upload owns the (single) image buffer. Cleared when that upload ends
  // and by the reset path of the endpoint table.
  static bool uploading_;

 private:
  // Counts a failed login of `peer` and answers it once its delay passed,
  // holding the connection meanwhile without blocking the loop.
  void AnswerFailedLogin(HttpConnection& nc, const std::string& peer);
  // The login and logout endpoints refuse a request for a foreign host or
  // from a foreign page (answered here); true when it may go on.
  bool LoginRequestAllowed(HttpConnection& nc, const HttpRequest& hm);

  void OnUploadPartBegin(HttpConnection& nc, upload_info* up);
  void OnUploadPartData(HttpConnection& nc, upload_info* up, std::string_view piece);
  void OnUploadPartEnd(HttpConnection& nc, upload_info* up);

  MorvelWebServer* server_;
  BusLink* bus_;
  HttpServer* listener_ = nullptr;
  struct Failures {
    int count;
    double last;  // session-clock seconds of the latest failure
  };
  std::map<std::string, Failures> failures_;
  session sessions_[kSessionCount];
  std::unique_ptr<StaticFileServer> http_opts_;
  Clock clock_;
  Random random_;
  double lifetime_ = kSessionLifetime;
  // The block buffer of the upload that holds uploading_.
  FirmwareUpload firmware_;
};

}  // namespace webserver

#endif  // WEBSERVER_SESSION_MORVEL_WEB_SERVER_SESSION_H_
