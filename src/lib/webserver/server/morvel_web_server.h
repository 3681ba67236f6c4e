// The web server process's one object: the HTTP side, the bus connection, the
// watchdog feeding and the cache of the latest parking results and LED
// status. Everything runs on the one thread of the process, inside the HTTP
// server's Asio loop, which also drives the bus client (AsioBusLink). Bus
// requests made for a client (forwarding, token and password checks, session
// ends) are asynchronous: their outcomes come back to the loop as callbacks,
// so one slow request never delays another client.
//
// Most .php paths forward the request body as a bus message of a fixed name
// and answer with the reply; paths outside the open list need a session cookie
// or an Authorization token, and the open list is open only to trusted
// addresses (AccessRules), which alone may post network-push reports. The class is split by subject: lifecycle and
// events (morvel_web_server.cc), request handling (..._request.cc), the
// result cache (..._cache.cc).
#ifndef WEBSERVER_SERVER_MORVEL_WEB_SERVER_H_
#define WEBSERVER_SERVER_MORVEL_WEB_SERVER_H_

#include <json/json.h>
#include <stdint.h>

#include <boost/enable_shared_from_this.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access_rules.h"
#include "asio_bus_link.h"
#include "bus_link.h"
#include "dpclient.h"
#include "http_connection.h"
#include "http_request.h"
#include "morvel_web_server_session.h"
#include "parking_result.h"

namespace webserver {

class HttpServer;
class StaticFileServer;

struct MorvelServerSettings {
  std::string document_root;
  std::string listen_address;  // kept; the listener binds every interface
  std::string listen_port;
  double session_lifetime = 300.0;  // seconds after last use
  // Connection deadlines in ms (header, idle, progress); 0 keeps HttpLimits'.
  int deadlines_ms[3] = {0, 0, 0};
  // Addresses that count as this machine on the open paths; empty: every
  // loopback address.
  std::vector<std::string> local_addresses;
  // Names the camera answers to in the Host header besides its addresses.
  std::vector<std::string> host_names;
  // The file of the "trusted addresses" setting; empty: kept in memory.
  std::string trusted_file;
};

// One place of the result ring.
struct plate_slot {
  int32_t index;  // sequence number of the record
  KX_Parking_Result_Param_Bus rec;
};

// The bus names the web server listens to.
extern const char* DP_METHOD[2];

class MorvelWebServer : public boost::enable_shared_from_this<MorvelWebServer> {
 public:
  static constexpr int kSlotCount = 3;
  static constexpr int kBusTimeoutMs = 3000;

  // `bus`: the link the handlers send through; null for the process's bus
  // client, driven from the HTTP loop. The settings must outlive the server.
  explicit MorvelWebServer(MorvelServerSettings& settings, BusLink* bus = nullptr);
  virtual ~MorvelWebServer();
  MorvelWebServer(const MorvelWebServer&) = delete;
  MorvelWebServer& operator=(const MorvelWebServer&) = delete;

  // Starts HTTP and bus handling and runs the main loop; returns 1 when the
  // loop ends (an exception), -1 at once when the HTTP port cannot be bound.
  int StartMorvelWebServer();
  // The HTTP side alone: listener, endpoints, session timer. False when the
  // port cannot be bound.
  bool StartHttp();
  // Bus connection, watchdog and the main loop; returns 0 when the loop ends.
  int StartIpcDispatcher();

  static void OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void* user);
  static void OnDpMsgCallBack(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static int SendWebServerWatchDogMsg(int fd, short events, const void* user);

  // The handler of the listening connection and so of every request that no
  // endpoint takes, of websocket frames and of the session timer.
  void MongooseEventHandler(HttpConnection& nc, int ev, const HttpEventData& data);
  void OnMongooseEventHandler(HttpConnection& nc, int ev, const HttpEventData& data);
  // Relays a websocket text to every other websocket connection.
  void broadcast(HttpConnection& nc, std::string_view text);
  // Whether a websocket upgrade may proceed: the same test as a gated path.
  void CheckWebsocketRequest(HttpConnection& nc, const HttpRequest& hm,
                             std::function<void(bool)> verdict);
  // What `then` gets once the client's right is known: the connection (null
  // once closed) and the verdict. Runs exactly once, now or later.
  using AuthThen = std::function<void(HttpConnection* nc, bool ok)>;
  // A valid Authorization token, else a session found by the cookie (which
  // counts as its use). Holds `nc` while the token is checked.
  void IsAuthorised(HttpConnection& nc, const HttpRequest& hm, AuthThen then);

  // --- request handling ---
  void ProcessHttpRequest(HttpConnection* nc, const HttpRequest& hm);
  bool CheckRootRequest(const std::string& uri);
  // Forwards `body` as a request named `name` and answers `nc` with the
  // reply; holds `nc` meanwhile instead of blocking. Returns 0 when the
  // client has too many requests waiting (answered at once), else 1.
  int SendSyncDpRequest(std::string name, HttpConnection* nc, std::string body);
  void SendSyncOemDpRequest(HttpConnection* nc, std::string body);
  void SendSyncOemBroadCastMsg(HttpConnection* nc, std::string body);
  void SendBroadCastMsg(HttpConnection* nc, std::string name, std::string body);
  static void OnDpReplyMessage(DpPollHandle handle, const _TagDpMsg* reply, void* user);
  static void ResponseJson(HttpConnection* nc, const std::string& text);
  // The refusals of the access rules: a real error status and a short JSON
  // text, then the connection closes.
  enum Refusal { kForeignHost, kCrossSite };
  static void ResponseError(HttpConnection* nc, Refusal why);
  static void ResponseCookieJson(HttpConnection* nc, const session* s, const std::string& text);

  // --- Authorization token ---
  int ParseAuthInfo(std::string_view value, char* dst, unsigned capacity);
  // True when `token` has the form of an AuthToken (24 Base64 characters
  // ending in "=="); any other token is refused without asking the bus.
  static bool WellFormedToken(std::string_view token);
  // Checks `token` against the credentials of the system service; `then`
  // gets true when it matches, false on a mismatch, a time-out or when the
  // client has too many requests waiting. Holds `nc` meanwhile.
  void CheckAuthInfo(HttpConnection& nc, const std::string& token, AuthThen then);
  static void OnAuthInfo(DpPollHandle handle, const _TagDpMsg* reply, void* context);
  // The token for a user name and password: Base64 of the MD5 digest of a
  // 128-byte zero-padded buffer holding "user:password".
  static std::string AuthToken(const std::string& user, const std::string& password);

  // --- result and LED cache ---
  void OnIvsResult(const _TagDpMsg* msg);
  void SetNewPlateIndex(const KX_Parking_Result_Param_Bus* rec);
  int NextPlateBuffer(int seen);
  void ProcessPlateResultPoll(HttpConnection* nc, const std::string& body);
  void ParsePlateResult(const KX_Parking_Result_Param_Bus* rec, Json::Value& out, int index);
  static void OnDpFrameStatus(DpPollHandle handle, const _TagDpMsg* reply, void* server);
  void OnBusBroadMsg(const _TagDpMsg* msg);

  int plate_index() const { return plate_index_; }
  int led_status() const { return led_status_; }
  MorvelWebServerSession& session_mgr() { return *session_mgr_; }
  AccessRules& access() { return *access_; }
  HttpServer& http() { return *mgr_; }
  // Runs `command` through the shell (the reboot path); a seam for tests.
  void SetCommandRunner(std::function<void(const std::string&)> runner);

 private:
  // The login gate and the endpoint table, once the token is judged.
  void GateAndDispatch(HttpConnection* nc, const HttpRequest& hm, bool auth_flag);
  void Dispatch(HttpConnection* nc, const HttpRequest& hm);
  // Whether the path is open to this client without a login: the paths
  // outside the .php table, and its open rows for trusted addresses.
  bool OpenToClient(const std::string& uri, const HttpConnection& nc);
  // The cross-site tests of a routed request; answers and returns false
  // when it is refused. `by_cookie`: the session cookie granted access.
  bool PassesOriginRules(HttpConnection* nc, const HttpRequest& hm, bool changes_state,
                         bool by_cookie);
  // The "trusted addresses" setting of the Device page.
  void HandleTrustedAddresses(HttpConnection* nc, const std::string& body);
  void SendBootRequests();
  void RunLoop();
  void RunCommand(const std::string& command);
  // Forgets the rendered poll replies (a new result or LED status).
  void InvalidatePollReplies();
  // The whole reply to a poll that finds nothing new; it depends on
  // plate_index_ and led_status_ alone, so it is rendered again only when one
  // of them changed.
  const std::string& UnchangedReply();

  int32_t plate_index_ = 1;
  int32_t led_status_ = 1;
  Json::Value poll_request_;
  int32_t next_slot_ = 0;
  plate_slot slots_[kSlotCount];
  // Rendered 200 replies per slot, for a client that has seen results ([0])
  // and for a fresh one ([1]); empty until first asked. Rendering is the one
  // real cost of a poll.
  std::string poll_replies_[kSlotCount][2];
  // The whole reply to a poll that finds nothing new, for the plate index and
  // LED state it was rendered with.
  std::string unchanged_reply_;
  int32_t unchanged_index_ = 0;
  int32_t unchanged_led_ = 0;
  int watchdog_key_ = 0;
  bool bus_started_ = false;
  std::unique_ptr<HttpServer> mgr_;
  DpEvtLoop* event_loop_ = nullptr;
  MorvelServerSettings& settings_;
  std::unique_ptr<StaticFileServer> http_opts_;
  // Drives the bus client from the HTTP loop; the handlers' link unless a
  // test gives its own.
  std::unique_ptr<AsioBusLink> own_bus_;
  BusLink* bus_;
  std::unique_ptr<MorvelWebServerSession> session_mgr_;
  std::unique_ptr<AccessRules> access_;
  std::unique_ptr<kxconn::EVT_TIMER> watchdog_timer_;
  std::function<void(const std::string&)> command_runner_;
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_MORVEL_WEB_SERVER_H_
