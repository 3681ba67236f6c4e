// Request handling of MorvelWebServer: the login gate, the endpoint table,
// forwarding to the bus and the JSON reply templates.
#include <ctype.h>
#include <string.h>

#include <exception>
#include <string_view>
#include <unordered_map>

#include "base64.h"
#include "http_server.h"
#include "json_reply.h"
#include "json_text.h"
#include "kxlogging.h"
#include "md5_digest.h"
#include "morvel_web_server.h"
#include "static_file_server.h"

namespace webserver {

namespace {

const char kState200[] = "{\"state\":200}";
const char kState400[] = "{\"state\":400}";
const char kDataNull[] = "{\"state\":400,\"error_msg\":\"timeout or data is null\"}";
const char kRetDataNull[] = "{\"state\":400,\"error_msg\":\"timeout or retdata is null\"}";
const char kCmdRefused[] = "{\"state\":403,\"error_msg\":\"cmd needs a login\"}";

const char kLoginRedirect[] =
    "HTTP/1.0 302 Found\r\nLocation: /html/htmldata/Login.html\r\n\r\nPlease log in";

// The title and heading say (in GB2312) that the login timed out or has not
// happened yet; the sentence asks to log in again.
#define KX_LOGIN_EXPIRED_TEXT \
  "\xb5\xc7\xc2\xbc\xb3\xac\xca\xb1\xbb\xf2\xbb\xb9\xce\xb4\xb5\xc7\xc2\xbc"
const char kLoginExpired[] =
    "HTTP/1.0 200 OK\r\nContent-type: text/html\r\nPragma: no-cache\r\nCache-Control: "
    "no-store\r\n\r\n"
    "<HTML><HEAD><TITLE>" KX_LOGIN_EXPIRED_TEXT
    "</TITLE></HEAD>\n"
    "<script type=\"text/javascript\">location.href = "
    "\"/html/htmldata/Login.html\";</script><BODY>\n"
    "<H1>" KX_LOGIN_EXPIRED_TEXT
    "</H1>\xc7\xeb\xd6\xd8\xd0\xc2\xb5\xc7\xc2\xbc.\n"
    "</BODY></HTML>\n";
#undef KX_LOGIN_EXPIRED_TEXT

const char kGetUserPass[] = " { \"type\":\"get_user_pass\" }";
static_assert(sizeof(kGetUserPass) == 28, "27 characters and the zero byte");

// Texts that open a path without login, found anywhere in it.
constexpr std::string_view kRootPaths[] = {
    "external_control_message.php", "avs_request_message_root.php", "bus_request_message_root.php",
    "http__root.php", "net_push.php"};

constexpr bool EachEndsInPhp() {
  for (std::string_view root : kRootPaths) {
    if (root.size() < 4 || root.substr(root.size() - 4) != ".php") return false;
  }
  return true;
}
static_assert(EachEndsInPhp(), "CheckRootRequest looks for the open texts where a .php ends");

enum class Kind {
  kOneWay,
  kRequest,
  kOemRequest,
  kOemOneWay,
  kPoll,
  kResetUpload,
  kReboot,
  kTrusted
};

struct Route {
  const char* uri;
  Kind kind;
  const char* name;  // bus message name
};

const Route kRoutes[] = {
    {"/manual_trigger.php", Kind::kOneWay, "AVS_BROADCAST_MESSAGE"},
    {"/reset_uploading_status.php", Kind::kResetUpload, nullptr},
    {"/bus_broadcast_message.php", Kind::kOneWay, "BUS_BROADLISTEN_MESSAGE"},
    {"/sys_broadcast_message.php", Kind::kOneWay, "SYS_BROADLISTEN_MESSAGE"},
    {"/set_device_name.php", Kind::kRequest, "SYS_SET_DEVICE_NAME"},
    {"/set_parking_area_cfg.php", Kind::kRequest, "AVS_SET_PARKING_AREA_CFG"},
    {"/set_parking_reserve_cfg.php", Kind::kRequest, "BUS_SET_PARKING_RESERVE_CFG"},
    {"/set_split_line_cfg.php", Kind::kRequest, "AVS_SET_SPLIT_LINE_CFG"},
    {"/set_led_color_cfg.php", Kind::kRequest, "BUS_SET_LED_COLOR_CFG"},
    {"/set_alarm_led_color_cfg.php", Kind::kRequest, "BUS_SET_ALARM_LED_COLOR_CFG"},
    {"/set_current_led_color.php", Kind::kRequest, "BUS_SET_CURRENT_LED_COLOR"},
    {"/set_device_ip.php", Kind::kRequest, "SYS_SET_DEVICE_IP"},
    {"/set_osd_cfg.php", Kind::kRequest, "AVS_SET_OSD_CFG"},
    {"/get_plate_result_poll.php", Kind::kPoll, nullptr},
    {"/get_device_name.php", Kind::kRequest, "SYS_GET_DEVICE_NAME"},
    {"/get_parking_area_cfg.php", Kind::kRequest, "AVS_GET_PARKING_AREA_CFG"},
    {"/get_parking_reserve_cfg.php", Kind::kRequest, "BUS_GET_PARKING_RESERVE_CFG"},
    {"/get_split_line_cfg.php", Kind::kRequest, "AVS_GET_SPLIT_LINE_CFG"},
    {"/get_led_color_cfg.php", Kind::kRequest, "BUS_GET_LED_COLOR_CFG"},
    {"/get_alarm_led_color_cfg.php", Kind::kRequest, "BUS_GET_ALARM_LED_COLOR_CFG"},
    {"/get_device_ip.php", Kind::kRequest, "SYS_GET_DEVICE_IP"},
    {"/get_device_current_state_cfg.php", Kind::kRequest, "SYS_GET_DEVICE_CURRENT_STATE_CFG"},
    {"/get_device_info.php", Kind::kRequest, "SYS_GET_DEVICE_INFO"},
    {"/get_osd_cfg.php", Kind::kRequest, "AVS_GET_OSD_CFG"},
    {"/trigger_image.php", Kind::kRequest, "AVS_TRIGGER_IMAGE"},
    {"/set_device_time.php", Kind::kRequest, "SYS_SET_DEVICE_TIME"},
    {"/get_device_time.php", Kind::kRequest, "SYS_GET_DEVICE_TIME"},
    {"/reboot_device.php", Kind::kReboot, nullptr},
    {"/avs_broadcast_message.php", Kind::kOneWay, "SIMULATOR_TRIGGER"},
    {"/sys_request_message.php", Kind::kRequest, "SYS_REQUEST_MESSAGE"},
    {"/oem_request_message.php", Kind::kOemRequest, nullptr},
    {"/oem_broadcast_message.php", Kind::kOemOneWay, nullptr},
    {"/avs_request_message.php", Kind::kRequest, "AVS_REQUEST_MESSAGE"},
    {"/avs_request_message_root.php", Kind::kRequest, "AVS_REQUEST_MESSAGE"},
    {"/bus_request_message.php", Kind::kRequest, "BUS_REQUEST_MESSAGE"},
    {"/tcp_request_message.php", Kind::kRequest, "TCP_REQUEST_MESSAGE"},
    {"/http_request_message.php", Kind::kRequest, "HTTP_REQUEST_MESSAGE"},
    {"/http_log_request_message.php", Kind::kRequest, "HTTP_LOG_REQUEST_MESSAGE"},
    {"/external_control_message.php", Kind::kRequest, "BUS_EXT_REQUEST_MESSAGE"},
    {"/http__root.php", Kind::kRequest, "HTTP_REQUEST_MESSAGE"},
    {"/bus_request_message_root.php", Kind::kRequest, "BUS_REQUEST_MESSAGE"},
    {"/net_push.php", Kind::kOneWay, "BUS_NET_PUSH"},
    {"/trusted_addr.php", Kind::kTrusted, nullptr},
};
static_assert(sizeof(kRoutes) / sizeof(kRoutes[0]) == 43, "the endpoint table has 43 rows");

const char kNetPushUri[] = "/net_push.php";

// The row for a path (whole-path equality, the first row of a path wins), or
// null: one hash lookup instead of a scan of the table.
const Route* FindRoute(const std::string& uri) {
  static const std::unordered_map<std::string_view, const Route*> by_uri = [] {
    std::unordered_map<std::string_view, const Route*> m;
    for (const Route& r : kRoutes) m.emplace(r.uri, &r);
    return m;
  }();
  auto it = by_uri.find(uri);
  return it == by_uri.end() ? nullptr : it->second;
}

// One forwarded request: the connection it answers, and whether it has been
// answered (the bus client may report a time-out both through the callback
// and through its result; the client gets one reply).
struct ReplyContext {
  HttpConnection* nc;
  bool answered = false;
};

// The "cmd" request of the business server runs a shell command line; it must
// not be reachable without login.
bool IsCmdRequest(const std::string& body) {
  Json::Value request;
  if (!ParseJson(body, &request) || !request.isObject()) return false;
  const Json::Value& type = request["type"];
  return type.isString() && type.asString() == "cmd";
}

// The "type" of a JSON request body (the "method" of an OEM one), or empty.
std::string RequestType(const std::string& body, const char* member) {
  Json::Value request;
  if (!ParseJson(body, &request) || !request.isObject()) return std::string();
  const Json::Value& type = request[member];
  return type.isString() ? type.asString() : std::string();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether a routed request may change anything: every row but the reads (a
// "get_" path or a forwarded "get_" type, the result poll).
bool ChangesState(const Route& r, const std::string& body) {
  switch (r.kind) {
    case Kind::kPoll:
      return false;
    case Kind::kRequest:
      if (StartsWith(r.uri, "/get_")) return false;
      if (strstr(r.uri, "_request_message") || strstr(r.uri, "__root")) {
        return !StartsWith(RequestType(body, "type"), "get_");
      }
      return true;
    case Kind::kTrusted:
      return RequestType(body, "type") != "get_trusted_addr";
    default:
      return true;
  }
}

bool SameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

void MorvelWebServer::ProcessHttpRequest(HttpConnection* nc, const HttpRequest& hm) {
  if (hm.body.size() > HttpServer::kMaxBody) {
    nc->SetSendAndClose();
    return;
  }
  const std::optional<std::string_view> auth = hm.Header("Authorization");
  if (!auth) {
    GateAndDispatch(nc, hm, false);
    return;
  }
  char token[256] = {0};
  if (ParseAuthInfo(*auth, token, sizeof token) <= 0 || !WellFormedToken(token)) {
    GateAndDispatch(nc, hm, false);
    return;
  }
  auto request = std::make_shared<HttpRequest>(hm);
  CheckAuthInfo(*nc, token, [this, request](HttpConnection* c, bool ok) {
    if (c) GateAndDispatch(c, *request, ok);
  });
}

void MorvelWebServer::GateAndDispatch(HttpConnection* nc, const HttpRequest& hm, bool auth_flag) {
  try {
    // As a number, the way a stream prints a bool.
    KX_LOG(KX_LOG_INFO) << "auth_flag : " << (auth_flag ? 1 : 0);
    const std::string& uri = hm.uri;
    KX_LOG(KX_LOG_INFO) << uri;
    if (!access_->HostAllowed(hm, nc->LocalAddress())) {
      KX_LOG(KX_LOG_NOTICE) << "request for a foreign host refused";
      ResponseError(nc, kForeignHost);
      return;
    }
    bool by_cookie = false;
    const bool net_push_refused = uri == kNetPushUri && !access_->IsTrusted(nc->PeerAddress());
    if (net_push_refused || (!OpenToClient(uri, *nc) && !auth_flag)) {
      session* s = net_push_refused ? nullptr : session_mgr_->GetSession(hm);
      if (!s || uri == "/") {
        nc->Send(uri == "/" ? kLoginRedirect : kLoginExpired);
        nc->SetSendAndClose();
        return;
      }
      by_cookie = true;
    }
    if (const Route* route = FindRoute(uri)) {
      if (!PassesOriginRules(nc, hm, ChangesState(*route, hm.body), by_cookie)) return;
    }
    KX_LOG(KX_LOG_INFO) << uri;
    Dispatch(nc, hm);
  } catch (const std::exception& e) {
    // Nothing was answered; the client learns it from the closed connection.
    KX_LOG(KX_LOG_ERROR) << e.what();
    nc->SetSendAndClose();
  }
}

bool MorvelWebServer::PassesOriginRules(HttpConnection* nc, const HttpRequest& hm,
                                        bool changes_state, bool by_cookie) {
  // A browser always names the page's origin on a cross-site request that
  // can change anything; a script on the camera's own page adds the page
  // header, which a cross-site form cannot.
  bool refused = AccessRules::ForeignOrigin(hm) ||
                 (by_cookie && changes_state && !AccessRules::FromOwnPage(hm));
  if (!refused) return true;
  KX_LOG(KX_LOG_NOTICE) << "cross-site request refused: " << hm.uri;
  ResponseError(nc, kCrossSite);
  return false;
}

bool MorvelWebServer::OpenToClient(const std::string& uri, const HttpConnection& nc) {
  if (!CheckRootRequest(uri)) return false;
  if (uri.find(".php") == std::string::npos) return true;
  return access_->IsTrusted(nc.PeerAddress());
}

bool MorvelWebServer::CheckRootRequest(const std::string& uri) {
  // Every open text ends in ".php", so one of them is in the path only where
  // a ".php" in it ends one: the texts are compared there alone.
  const std::string_view path(uri);
  size_t php = path.find(".php");
  if (php == std::string_view::npos)
    return path.find(".html") == std::string_view::npos && path != "/";
  for (; php != std::string_view::npos; php = path.find(".php", php + 1)) {
    const std::string_view before = path.substr(0, php + 4);
    for (std::string_view root : kRootPaths) {
      if (before.size() >= root.size() && before.substr(before.size() - root.size()) == root) {
        return true;
      }
    }
  }
  return false;
}

void MorvelWebServer::Dispatch(HttpConnection* nc, const HttpRequest& hm) {
  if (const Route* route = FindRoute(hm.uri)) {
    const Route& r = *route;
    switch (r.kind) {
      case Kind::kOneWay:
        SendBroadCastMsg(nc, r.name, hm.body);
        return;
      case Kind::kRequest:
        if (CheckRootRequest(hm.uri) && strcmp(r.name, "BUS_REQUEST_MESSAGE") == 0 &&
            IsCmdRequest(hm.body)) {
          KX_LOG(KX_LOG_NOTICE) << "cmd refused on open path " << hm.uri;
          ResponseJson(nc, kCmdRefused);
          return;
        }
        SendSyncDpRequest(r.name, nc, hm.body);
        return;
      case Kind::kOemRequest:
        SendSyncOemDpRequest(nc, hm.body);
        return;
      case Kind::kOemOneWay:
        SendSyncOemBroadCastMsg(nc, hm.body);
        return;
      case Kind::kPoll:
        ProcessPlateResultPoll(nc, hm.body);
        return;
      case Kind::kResetUpload:
        MorvelWebServerSession::uploading_ = false;
        ResponseJson(nc, kState200);
        return;
      case Kind::kReboot:
        ResponseJson(nc, kState200);
        RunCommand("reboot");
        return;
      case Kind::kTrusted:
        HandleTrustedAddresses(nc, hm.body);
        return;
    }
  }
  http_opts_->Serve(*nc, hm);
}

void MorvelWebServer::HandleTrustedAddresses(HttpConnection* nc, const std::string& body) {
  Json::Value request;
  if (!ParseJson(body, &request) || !request.isObject()) {
    ResponseJson(nc, kState400);
    return;
  }
  const std::string type = request["type"].isString() ? request["type"].asString() : "";
  if (type == "get_trusted_addr") {
    Json::Value reply;
    reply["state"] = 200;
    reply["body"]["addrs"] = access_->TrustedText();
    ResponseJson(nc, StyledJson(reply));
    return;
  }
  const Json::Value& addrs = request["body"]["addrs"];
  bool ok = type == "set_trusted_addr" && addrs.isString() && access_->SetTrusted(addrs.asString());
  ResponseJson(nc, ok ? kState200 : kState400);
}

void MorvelWebServer::SendBroadCastMsg(HttpConnection* nc, std::string name, std::string body) {
  ResponseJson(nc, kState200);
  bus_->SendMessage(name.c_str(), body.empty() ? nullptr : body.data(),
                    static_cast<int>(body.size()));
}

int MorvelWebServer::SendSyncDpRequest(std::string name, HttpConnection* nc, std::string body) {
  KX_LOG(KX_LOG_INFO) << "SendSyncDpRequest : " << name;
  std::shared_ptr<DeferredReply> hold = nc->Defer();
  if (!hold) {
    // As a request the bus client could not send.
    ResponseJson(nc, kRetDataNull);
    return 0;
  }
  bus_->SendRequestAsync(name, body, kBusTimeoutMs, [hold](const BusOutcome& outcome) {
    if (HttpConnection* c = hold->connection()) {
      ReplyContext ctx{c};
      if (outcome.reply()) OnDpReplyMessage(nullptr, outcome.reply(), &ctx);
      if (outcome.rc != 1 && !ctx.answered) ResponseJson(c, kRetDataNull);
    }
    hold->Done();
  });
  return 1;
}

void MorvelWebServer::SendSyncOemDpRequest(HttpConnection* nc, std::string body) {
  try {
    Json::Value request;
    if (!ParseJson(body, &request)) {
      ResponseJson(nc, kRetDataNull);
      return;
    }
    std::string name = request["method"].asString();
    SendSyncDpRequest(name, nc, body);
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    ResponseJson(nc, kRetDataNull);
  }
}

void MorvelWebServer::SendSyncOemBroadCastMsg(HttpConnection* nc, std::string body) {
  try {
    Json::Value request;
    if (!ParseJson(body, &request)) {
      ResponseJson(nc, kRetDataNull);
      return;
    }
    std::string name = request["method"].asString();
    KX_LOG(KX_LOG_INFO) << "SendSyncOemBroadCastMsg : " << name;
    SendBroadCastMsg(nc, name, body);
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    ResponseJson(nc, kRetDataNull);
  }
}

void MorvelWebServer::OnDpReplyMessage(DpPollHandle, const _TagDpMsg* reply, void* user) {
  ReplyContext* ctx = static_cast<ReplyContext*>(user);
  KX_LOG(KX_LOG_INFO) << "OnDpReplyMessage";
  if (ctx->answered) return;
  ctx->answered = true;
  if (reply->type == DP_MSG_KIND_FAILED) {
    ResponseJson(ctx->nc, kDataNull);
  } else if (reply->data_size == 4) {
    int32_t status;
    memcpy(&status, reply->data, sizeof status);
    ResponseJson(ctx->nc, status == 0 ? kState200 : kState400);
  } else {
    KX_LOG(KX_LOG_NOTICE) << "dmp->data_size : " << reply->data_size;
    ResponseJson(ctx->nc, std::string(reply->data, reply->data_size));
  }
}

std::string JsonReplyBytes(std::string_view text) {
  static const char kHeadEnd[] =
      "\r\nConnection: keep-alive\r\nCache-Control: no-store, no-cache, must-revalidate, "
      "post-check=0, pre-check=0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
  std::string length = std::to_string(text.size());
  std::string out;
  out.reserve(64 + sizeof kHeadEnd + text.size());
  out += "HTTP/1.0 200 OK\r\nContent-Length: ";
  out += length;
  out.append(kHeadEnd, sizeof kHeadEnd - 1);
  out.append(text.data(), text.size());
  return out;
}

void SendJsonReply(HttpConnection* nc, std::string_view bytes, size_t text_size) {
  if (!nc) {
    KX_LOG(KX_LOG_ERROR) << "nc is null";
    return;
  }
  KX_LOG(KX_LOG_INFO) << "ResponseJson";
  nc->Send(bytes);
  KX_LOG(KX_LOG_INFO) << "size : " << text_size;
  nc->SetSendAndClose();
}

void MorvelWebServer::ResponseJson(HttpConnection* nc, const std::string& text) {
  SendJsonReply(nc, nc ? JsonReplyBytes(text) : std::string(), text.size());
}

void MorvelWebServer::ResponseError(HttpConnection* nc, Refusal why) {
  static const char kHost[] = "{\"state\":400,\"error_msg\":\"unknown host\"}";
  static const char kSite[] = "{\"state\":403,\"error_msg\":\"cross-site request refused\"}";
  const std::string_view text = why == kForeignHost ? kHost : kSite;
  nc->Send(std::string(why == kForeignHost ? "HTTP/1.0 400 Bad Request" : "HTTP/1.0 403 Forbidden") +
           "\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + std::string(text));
  nc->SetSendAndClose();
}

void MorvelWebServer::ResponseCookieJson(HttpConnection* nc, const session* s,
                                         const std::string& text) {
  nc->Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\nSet-Cookie: " + MorvelWebServerSession::kCookieName + "=" + std::to_string(s->id) +
           " ; path=/; HttpOnly; SameSite=Strict\r\nCache-Control: no-store, no-cache, must-revalidate, post-check=0, "
           "pre-check=0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
           text);
  KX_LOG(KX_LOG_NOTICE)
      << "ResponseCookieJson ID : " << MorvelWebServerSession::LogTag(s->id);
  KX_LOG(KX_LOG_INFO) << "size : " << text.size();
  nc->SetSendAndClose();
}

int MorvelWebServer::ParseAuthInfo(std::string_view value, char* dst, unsigned capacity) {
  // The token window assumes a five-letter scheme word and one blank.
  if (value.size() < 6) return 0;
  size_t token_len = value.size() - 6;
  if (token_len >= capacity) return 0;
  size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view after = value.substr(blank + 1);
  memcpy(dst, after.data(), std::min(after.size(), token_len));
  return static_cast<int>(strlen(dst));
}

bool MorvelWebServer::WellFormedToken(std::string_view token) {
  if (token.size() != 24 || token.substr(22) != "==") return false;
  for (char c : token.substr(0, 22)) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

namespace {

struct AuthContext {
  std::string token;
  bool flag;
};

}  // namespace

void MorvelWebServer::CheckAuthInfo(HttpConnection& nc, const std::string& token, AuthThen then) {
  std::shared_ptr<DeferredReply> hold = nc.Defer();
  if (!hold) {
    then(&nc, false);
    return;
  }
  bus_->SendRequestAsync("SYS_REQUEST_MESSAGE", std::string(kGetUserPass, sizeof kGetUserPass),
                         kBusTimeoutMs, [hold, token, then](const BusOutcome& outcome) {
                           AuthContext ctx{token, false};
                           if (outcome.reply()) OnAuthInfo(nullptr, outcome.reply(), &ctx);
                           then(hold->connection(), ctx.flag);
                           hold->Done();
                         });
}

void MorvelWebServer::OnAuthInfo(DpPollHandle, const _TagDpMsg* reply, void* context) {
  AuthContext* ctx = static_cast<AuthContext*>(context);
  try {
    if (reply->type == DP_MSG_KIND_FAILED) {
      KX_LOG(KX_LOG_ERROR) << "timeout or data is null";
      return;
    }
    Json::Value root;
    if (!ParseJson(reply->data, reply->data_size, &root)) {
      KX_LOG(KX_LOG_ERROR) << "Json Parse Failed";
      return;
    }
    const Json::Value& body = root["body"];
    std::string expected = AuthToken(body["user"].asString(), body["password"].asString());
    if (SameBytes(expected, ctx->token)) ctx->flag = true;
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

std::string MorvelWebServer::AuthToken(const std::string& user, const std::string& password) {
  std::string joined = user + ":" + password;
  md5_byte_t buf[128] = {0};
  memcpy(buf, joined.data(), std::min(joined.size(), sizeof buf));
  md5_state_t state;
  md5_byte_t digest[16];
  md5_init(&state);
  md5_append(&state, buf, sizeof buf);
  md5_finish(&state, digest);
  std::string out;
  kxbase::Base64::EncodeFromArray(digest, sizeof digest, &out);
  return out;
}

}  // namespace webserver
