#include "morvel_web_server_session.h"

#include <errno.h>
#include <sha1.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cmath>
#include <exception>

#include "clock.h"
#include "http_server.h"
#include "http_text.h"
#include "json_text.h"
#include "kxlogging.h"
#include "morvel_web_server.h"

namespace webserver {

const char MorvelWebServerSession::kCookieName[] = "korvane_parking";
bool MorvelWebServerSession::uploading_ = false;

namespace {

// A cookie value longer than this names no session (a signed 64-bit decimal
// has at most 20 characters).
constexpr size_t kMaxCookieValue = 20;

double SteadySeconds() { return static_cast<double>(platform::MonotonicUs()) / 1e6; }

// Session randomness comes from the kernel's cryptographic source.
int64_t CryptoRandom() {
  int64_t value = 0;
  ssize_t n;
  do {
    n = getrandom(&value, sizeof value, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof value)) {
    KX_LOG(KX_LOG_ERROR) << "getrandom: " << strerror(errno);
  }
  return value;
}

// The identifier: the first eight bytes, little-endian, of the SHA-1 digest of
// the login request followed by the session record (whose id is still 0).
int64_t SessionId(const std::string& request_text, const session& s) {
  SHA1_CTX ctx;
  uint8_t digest[SHA1_DIGEST_LENGTH];
  SHA1Init(&ctx);
  SHA1Update(&ctx, reinterpret_cast<const uint8_t*>(request_text.data()), request_text.size());
  SHA1Update(&ctx, reinterpret_cast<const uint8_t*>(&s), sizeof s);
  SHA1Final(digest, &ctx);
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | digest[i];
  return static_cast<int64_t>(id);
}

}  // namespace

MorvelWebServerSession::MorvelWebServerSession(MorvelWebServer* server, BusLink* bus)
    : server_(server), bus_(bus), clock_(SteadySeconds), random_(CryptoRandom) {
  memset(sessions_, 0, sizeof sessions_);
}

MorvelWebServerSession::~MorvelWebServerSession() = default;

void MorvelWebServerSession::SetHttpOpts(const StaticFileServer& opts) {
  http_opts_ = std::make_unique<StaticFileServer>(opts);
}

void MorvelWebServerSession::InitMGConn(HttpServer& listener) {
  listener_ = &listener;
  auto login = [this](HttpConnection& nc, int ev, const HttpEventData& d) {
    OnLoginHandle(nc, ev, d);
  };
  listener.RegisterEndpoint("/html/htmldata/Login.html", login);
  listener.RegisterEndpoint("/html/htmldata/loginerror.html", login);
  listener.RegisterEndpoint("/logincheck.php", login);
  listener.RegisterEndpoint("/logout", [this](HttpConnection& nc, int ev, const HttpEventData& d) {
    OnLogoutHandle(nc, ev, d);
  });
  listener.RegisterEndpoint(
      "/upload",
      [this](HttpConnection& nc, int ev, const HttpEventData& d) { UploadHandle(nc, ev, d); },
      true);
  listener.SetTimer(kCheckInterval);
}

session* MorvelWebServerSession::GetSession(const HttpRequest& hm) {
  const std::optional<std::string_view> cookie = hm.Header("cookie");
  if (!cookie) return nullptr;
  std::optional<std::string_view> value = CookieValueView(*cookie, kCookieName);
  if (!value || value->size() > kMaxCookieValue) return nullptr;
  int64_t id = LeadingDecimal(*value);
  if (id == 0) return nullptr;
  for (session& s : sessions_) {
    if (s.id == id) {
      s.last_used = Now();
      return &s;
    }
  }
  return nullptr;
}

session* MorvelWebServerSession::CreateSession(const std::string&, const HttpRequest& hm) {
  session* place = nullptr;
  session* oldest = &sessions_[0];
  for (session& s : sessions_) {
    if (s.id == 0) {
      place = &s;
      break;
    }
    if (s.last_used < oldest->last_used) oldest = &s;
  }
  if (!place) {
    DestroySession(oldest);
    place = oldest;
  }
  memset(place, 0, sizeof *place);
  place->created = place->last_used = Now();
  // An identifier of 0 would mark the place free: draw again.
  do {
    place->random_value = random_();
    place->id = SessionId(hm.raw, *place);
  } while (place->id == 0);
  return place;
}

void MorvelWebServerSession::DestroySession(session* s) {
  Json::Value request;
  request["type"] = "del_sdk_server";
  request["body"]["s_id"] = s->id;
  request["body"]["type"] = 0;
  std::string text = StyledJson(request);
  KX_LOG(KX_LOG_NOTICE) << "DestroySession ID : " << LogTag(s->id);
  // The reply is not looked at; the session ends here whatever it says.
  bus_->SendRequestAsync("HTTP_REQUEST_MESSAGE", text, kRequestTimeoutMs, nullptr);
  // The login's websockets end with it.
  if (listener_) listener_->CloseWebsockets(std::to_string(s->id));
  memset(s, 0, sizeof *s);
}

std::string MorvelWebServerSession::LogTag(int64_t id) {
  SHA1_CTX ctx;
  uint8_t digest[SHA1_DIGEST_LENGTH];
  SHA1Init(&ctx);
  SHA1Update(&ctx, reinterpret_cast<const uint8_t*>(&id), sizeof id);
  SHA1Final(digest, &ctx);
  char tag[16];
  snprintf(tag, sizeof tag, "#%02x%02x%02x", digest[0], digest[1], digest[2]);
  return tag;
}

void MorvelWebServerSession::CheckSessions() {
  double limit = Now() - lifetime_;
  for (session& s : sessions_) {
    if (s.id != 0 && s.last_used < limit) DestroySession(&s);
  }
}

void MorvelWebServerSession::CheckPassword(HttpConnection& nc, const Json::Value& login,
                                           PasswordThen then) {
  Json::Value request;
  request["type"] = "check_user_pass";
  request["body"] = login;
  std::string text = StyledJson(request);
  KX_LOG(KX_LOG_NOTICE) << "status : " << -1;
  std::shared_ptr<DeferredReply> hold = nc.Defer();
  if (!hold) {
    then(&nc, false);
    return;
  }
  bus_->SendRequestAsync("SYS_REQUEST_MESSAGE", text, kRequestTimeoutMs,
                         [hold, then](const BusOutcome& outcome) {
                           int status = -1;
                           if (outcome.reply()) OnDpCheckUser(nullptr, outcome.reply(), &status);
                           KX_LOG(KX_LOG_NOTICE) << "status : " << status;
                           if (HttpConnection* c = hold->connection()) then(c, status == 200);
                           hold->Done();
                         });
}

void MorvelWebServerSession::OnDpCheckUser(DpPollHandle, const _TagDpMsg* reply, void* user) {
  int* status = static_cast<int*>(user);
  KX_LOG(KX_LOG_INFO) << "OnDpCheckUser";
  try {
    if (reply->type == DP_MSG_KIND_FAILED) {
      KX_LOG(KX_LOG_ERROR) << "Check Status Failed";
      return;
    }
    Json::Value root;
    if (!ParseJson(reply->data, reply->data_size, &root)) {
      KX_LOG(KX_LOG_ERROR) << "CheckUser Ret is not Json Data";
      return;
    }
    *status = root["state"].asInt();
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

double MorvelWebServerSession::LoginDelay(int failures) {
  if (failures < 3) return 0.0;
  return failures >= 6 ? kMaxLoginDelay : std::ldexp(1.0, failures - 3);
}

int MorvelWebServerSession::FailedLogins(const std::string& peer) const {
  auto it = failures_.find(peer);
  return it == failures_.end() ? 0 : it->second.count;
}

void MorvelWebServerSession::AnswerFailedLogin(HttpConnection& nc, const std::string& peer) {
  if (failures_.size() >= kMaxFailingClients && !failures_.count(peer)) {
    auto stalest = failures_.begin();
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->second.last < stalest->second.last) stalest = it;
    }
    failures_.erase(stalest);
  }
  Failures& f = failures_[peer];
  f.count = std::min(f.count + 1, 1000);
  f.last = Now();
  const double delay = LoginDelay(f.count);
  std::shared_ptr<DeferredReply> hold = delay > 0 && listener_ ? nc.Defer() : nullptr;
  if (!hold) {
    MorvelWebServer::ResponseJson(&nc, "{\"status\":400}");
    return;
  }
  KX_LOG(KX_LOG_NOTICE) << "failed login " << f.count << " in a row, answered after " << delay
                        << " s";
  auto timer = std::make_shared<boost::asio::steady_timer>(listener_->io_context());
  timer->expires_after(std::chrono::milliseconds(static_cast<int>(delay * 1000)));
  timer->async_wait([timer, hold](const boost::system::error_code&) {
    if (HttpConnection* c = hold->connection()) {
      MorvelWebServer::ResponseJson(c, "{\"status\":400}");
    }
    hold->Done();
  });
}

bool MorvelWebServerSession::LoginRequestAllowed(HttpConnection& nc, const HttpRequest& hm) {
  if (!server_->access().HostAllowed(hm, nc.LocalAddress())) {
    MorvelWebServer::ResponseError(&nc, MorvelWebServer::kForeignHost);
    return false;
  }
  if (!AccessRules::ForeignOrigin(hm)) return true;
  MorvelWebServer::ResponseError(&nc, MorvelWebServer::kCrossSite);
  return false;
}

void MorvelWebServerSession::OnLoginHandle(HttpConnection& nc, int ev, const HttpEventData& data) {
  if (ev != HTTP_EV_REQUEST) return;
  const HttpRequest& hm = *data.request;
  if (hm.method != "POST") {
    http_opts_->Serve(nc, hm);
    return;
  }
  if (!LoginRequestAllowed(nc, hm)) return;
  Json::Value login;
  if (!ParseJson(hm.body, &login)) {
    MorvelWebServer::ResponseJson(&nc, " {\"status\":400}");
    return;
  }
  auto request = std::make_shared<HttpRequest>(hm);
  auto posted = std::make_shared<Json::Value>(login);
  const std::string peer = nc.PeerAddress();
  CheckPassword(nc, login, [this, request, posted, peer](HttpConnection* c, bool ok) {
    try {
      if (ok) {
        failures_.erase(peer);
        session* s = CreateSession((*posted)["user"].asString(), *request);
        MorvelWebServer::ResponseCookieJson(c, s, "{\"status\":200}");
      } else {
        AnswerFailedLogin(*c, peer);
      }
    } catch (const std::exception& e) {
      KX_LOG(KX_LOG_ERROR) << e.what();
      MorvelWebServer::ResponseJson(c, "{\"status\":400}");
    }
  });
}

void MorvelWebServerSession::OnLogoutHandle(HttpConnection& nc, int ev, const HttpEventData& data) {
  if (ev != HTTP_EV_REQUEST) return;
  if (!LoginRequestAllowed(nc, *data.request)) return;
  nc.Send(std::string("HTTP/1.0 302 Found\r\nSet-Cookie: ") + kCookieName +
          "=\r\nLocation: /\r\n\r\nLogged out");
  // The reply has no length: closing the connection ends it.
  nc.SetSendAndClose();
  if (session* s = GetSession(*data.request)) DestroySession(s);
}

void MorvelWebServerSession::UploadHandle(HttpConnection& nc, int ev, const HttpEventData& data) {
  upload_info* up = static_cast<upload_info*>(nc.request_data().get());
  switch (ev) {
    case HTTP_EV_MULTIPART_REQUEST: {
      // The body waits (the connection is held) while a token is checked.
      auto fresh = std::make_shared<upload_info>();
      nc.request_data() = fresh;
      const HttpRequest& hm = *data.request;
      // A cross-site form may post a file with the browser's cookie: the
      // upload must come from the camera's own page (or a foreign host is
      // named), like every other change.
      if (!server_->access().HostAllowed(hm, nc.LocalAddress()) ||
          !AccessRules::FromOwnPage(hm)) {
        KX_LOG(KX_LOG_NOTICE) << "upload refused: foreign host or page";
        fresh->allowed = false;
        break;
      }
      server_->IsAuthorised(nc, hm, [fresh](HttpConnection*, bool ok) { fresh->allowed = ok; });
      break;
    }
    case HTTP_EV_PART_BEGIN:
      if (up) OnUploadPartBegin(nc, up);
      break;
    case HTTP_EV_PART_DATA:
      if (up) OnUploadPartData(nc, up, data.data);
      break;
    case HTTP_EV_PART_END:
      if (up) OnUploadPartEnd(nc, up);
      break;
    case HTTP_EV_REQUEST:
      // Not a multipart body: there is no image to take.
      nc.Send(FirmwareUpload::kFailurePage);
      nc.SetSendAndClose();
      break;
    default:
      break;
  }
}

void MorvelWebServerSession::OnUploadPartBegin(HttpConnection& nc, upload_info* up) {
  const bool allowed = up->allowed;
  *up = upload_info();
  up->allowed = allowed;
  up->in_part = true;
  if (!allowed || uploading_) {
    // No login, or another upload runs: this request never touches the
    // buffer and gets the failure page when it ends.
    nc.SetSendAndClose();
    return;
  }
  KX_LOG(KX_LOG_INFO) << "websession";
  uploading_ = true;
  firmware_.Begin(up);
}

void MorvelWebServerSession::OnUploadPartData(HttpConnection& nc, upload_info* up,
                                              std::string_view piece) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  if (!up->in_part || !firmware_.Data(up, bytes, piece.size())) nc.SetSendAndClose();
}

// The part ended, completely or because the connection closed: the owner
// finishes its upload and frees the buffer; every request gets its page.
void MorvelWebServerSession::OnUploadPartEnd(HttpConnection& nc, upload_info* up) {
  if (!up->in_part) return;
  up->in_part = false;
  const char* page = FirmwareUpload::kFailurePage;
  if (firmware_.Holds(up)) {
    page = firmware_.End(up);
    uploading_ = false;
  }
  up->owner = false;
  nc.Send(page);
  nc.SetSendAndClose();
}

}  // namespace webserver
