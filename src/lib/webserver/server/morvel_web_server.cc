#include "morvel_web_server.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>

#include "device_root.h"
#include "http_server.h"
#include "evt_loop.h"
#include "kxlogging.h"
#include "static_file_server.h"
#include "watchdog.h"

namespace webserver {

const char* DP_METHOD[2] = {"BUS_SIMULATOR_TRIGGER", "BUS_BROADCAST_MESSAGE"};

namespace {

// The start-up question to the business server about the LED: a tab, an
// opening brace, two tabs, the member, a tab, the closing brace; sent with its
// terminating zero byte.
const char kFrameStatusRequest[] = "\t{\t\t\"type\" : \"get_device_frame_status\"\t}";
static_assert(sizeof(kFrameStatusRequest) == 41, "40 characters and the zero byte");

constexpr size_t kWebsocketTextMax = 4095;
// Every wait of the loop ends at the next event (HTTP, bus or timer); this
// only bounds one turn of it.
constexpr int kLoopTurnMs = 60000;

}  // namespace

MorvelWebServer::MorvelWebServer(MorvelServerSettings& settings, BusLink* bus)
    : mgr_(std::make_unique<HttpServer>()),
      settings_(settings),
      own_bus_(std::make_unique<AsioBusLink>(mgr_->io_context())),
      bus_(bus ? bus : own_bus_.get()) {
  KX_LOG(KX_LOG_INFO) << "MorvelWebServer::MorvelWebServer ";
  memset(slots_, 0, sizeof slots_);
  for (plate_slot& slot : slots_) slot.index = 1;
  session_mgr_ = std::make_unique<MorvelWebServerSession>(this, bus_);
  session_mgr_->SetLifetime(settings_.session_lifetime);
  access_ = std::make_unique<AccessRules>(settings_.local_addresses, settings_.host_names,
                                          settings_.trusted_file);
}

MorvelWebServer::~MorvelWebServer() {
  KX_LOG(KX_LOG_NOTICE) << "~MorvelWebServer";
  if (bus_started_) {
    watchdog_timer_.reset();  // before the loop it runs on goes away
    own_bus_->Stop();         // before the socket it watches is closed
    DpClient_Stop();
  }
}

int MorvelWebServer::StartMorvelWebServer() {
  if (!StartHttp()) return -1;
  StartIpcDispatcher();
  return 1;
}

bool MorvelWebServer::StartHttp() {
  HttpServer* mgr = mgr_.get();
  bool bound = mgr->Bind(settings_.listen_port,
                         [this](HttpConnection& nc, int ev, const HttpEventData& data) {
                           MongooseEventHandler(nc, ev, data);
                         });
  if (!bound) return false;
  const int* d = settings_.deadlines_ms;
  if (d[0] > 0 && d[1] > 0 && d[2] > 0) mgr->SetDeadlines(d[0], d[1], d[2]);
  mgr->SetWebsocketGate(
      [this](HttpConnection& nc, const HttpRequest& hm, std::function<void(bool)> verdict) {
        CheckWebsocketRequest(nc, hm, std::move(verdict));
      });
  // An upload without a login or a token gets no "100 Continue": the client
  // then sends its body only after its own wait, to the failure page.
  mgr->SetContinueGate([this](HttpConnection&, const HttpRequest& hm) {
    if (std::string_view(hm.uri).rfind("/upload", 0) != 0) return true;
    return hm.Header("Authorization").has_value() || session_mgr_->GetSession(hm) != nullptr;
  });
  http_opts_ = std::make_unique<StaticFileServer>(settings_.document_root);
  session_mgr_->SetHttpOpts(*http_opts_);
  session_mgr_->InitMGConn(*mgr);
  return true;
}

int MorvelWebServer::StartIpcDispatcher() {
  try {
    watchdog_key_ = RegisterWatchDogKey("web", 3, 20);
    DpClient_Init("127.0.0.1", 5291);
    DpClient_Start(0);
    bus_started_ = true;
    DpPollHandle handle =
        DpClient_CreatePollHandle(OnDpMsgCallBack, this, OnDpStatusCallBack, nullptr, nullptr);
    DpClient_HdlAddListenMessage(handle, DP_METHOD, 2);
    event_loop_ = DpClient_GetEvtLoopFromPoll(handle);
    SendBootRequests();
    own_bus_->Start(handle);
    KX_LOG(KX_LOG_INFO) << "Start While";
    RunLoop();
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
  return 0;
}

// The LED state from the business server, and the watchdog timer.
void MorvelWebServer::SendBootRequests() {
  bus_->SendRequestAsync("BUS_REQUEST_MESSAGE",
                         std::string(kFrameStatusRequest, sizeof kFrameStatusRequest),
                         kBusTimeoutMs, [this](const BusOutcome& outcome) {
                           if (outcome.reply()) OnDpFrameStatus(nullptr, outcome.reply(), this);
                         });
  watchdog_timer_ = std::make_unique<kxconn::EVT_TIMER>();
  watchdog_timer_->Init(event_loop_, SendWebServerWatchDogMsg, this);
  watchdog_timer_->Start(0, 4000);
}

void MorvelWebServer::RunLoop() {
  for (;;) mgr_->Poll(kLoopTurnMs);
}

int MorvelWebServer::SendWebServerWatchDogMsg(int, short, const void* user) {
  const MorvelWebServer* self = static_cast<const MorvelWebServer*>(user);
  if (self->watchdog_key_ != 0) FeedDog(self->watchdog_key_);
  return 0;
}

void MorvelWebServer::OnDpStatusCallBack(DpPollHandle handle, unsigned int status, void*) {
  if (status != DP_STATUS_DISCONNECTED) return;
  if (DpClient_HdlReConnect(handle) == 1) DpClient_HdlAddListenMessage(handle, DP_METHOD, 2);
}

void MorvelWebServer::OnDpMsgCallBack(DpPollHandle, const _TagDpMsg* msg, void* user) {
  MorvelWebServer* self = static_cast<MorvelWebServer*>(user);
  KX_LOG(KX_LOG_INFO) << msg->name;
  if (strcmp(msg->name, "BUS_SIMULATOR_TRIGGER") == 0) {
    self->OnIvsResult(msg);
  } else if (strcmp(msg->name, "BUS_BROADCAST_MESSAGE") == 0) {
    self->OnBusBroadMsg(msg);
  }
  KX_LOG(KX_LOG_INFO) << msg->name << "end";
}

void MorvelWebServer::MongooseEventHandler(HttpConnection& nc, int ev, const HttpEventData& data) {
  switch (ev) {
    case HTTP_EV_TIMER:
      session_mgr_->CheckSessions();
      mgr_->SetTimer(MorvelWebServerSession::kCheckInterval);
      break;
    case HTTP_EV_REQUEST:
      ProcessHttpRequest(&nc, *data.request);
      break;
    default:
      OnMongooseEventHandler(nc, ev, data);
      break;
  }
}

void MorvelWebServer::OnMongooseEventHandler(HttpConnection& nc, int ev,
                                             const HttpEventData& data) {
  if (ev == HTTP_EV_WEBSOCKET_FRAME) broadcast(nc, data.data);
}

void MorvelWebServer::broadcast(HttpConnection& nc, std::string_view text) {
  // At most 4095 bytes, and only up to a zero byte.
  std::string_view kept = text.substr(0, std::min(text.size(), kWebsocketTextMax));
  kept = kept.substr(0, std::min(kept.size(), kept.find('\0')));
  KX_LOG(KX_LOG_INFO) << "websocket text of " << kept.size() << " bytes";
  // Only websocket connections: a frame written into a plain HTTP reply
  // would corrupt it.
  mgr_->ForEachConnection([&](HttpConnection& c) {
    if (&c != &nc && c.IsWebsocket()) c.SendWebsocketText(kept);
  });
}

void MorvelWebServer::CheckWebsocketRequest(HttpConnection& nc, const HttpRequest& hm,
                                            std::function<void(bool)> verdict) {
  if (!access_->HostAllowed(hm, nc.LocalAddress()) || AccessRules::ForeignOrigin(hm)) {
    KX_LOG(KX_LOG_NOTICE) << "websocket refused: foreign Host or Origin";
    verdict(false);
    return;
  }
  // Tagged with its login, so that a logout or an expiry closes it.
  if (const auto* s = session_mgr_->GetSession(hm)) nc.websocket_tag() = std::to_string(s->id);
  std::string uri = hm.uri;
  IsAuthorised(nc, hm, [verdict, uri](HttpConnection*, bool ok) {
    if (!ok) KX_LOG(KX_LOG_NOTICE) << "websocket refused without login: " << uri;
    verdict(ok);
  });
}

void MorvelWebServer::IsAuthorised(HttpConnection& nc, const HttpRequest& hm, AuthThen then) {
  char token[256] = {0};
  const std::optional<std::string_view> auth = hm.Header("Authorization");
  if (!auth || ParseAuthInfo(*auth, token, sizeof token) <= 0 || !WellFormedToken(token)) {
    then(&nc, session_mgr_->GetSession(hm) != nullptr);
    return;
  }
  // The cookie is looked at after the token check, as it always was.
  auto request = std::make_shared<HttpRequest>(hm);
  CheckAuthInfo(nc, token, [this, request, then](HttpConnection* c, bool ok) {
    then(c, ok || session_mgr_->GetSession(*request) != nullptr);
  });
}

void MorvelWebServer::SetCommandRunner(std::function<void(const std::string&)> runner) {
  command_runner_ = std::move(runner);
}

// A workstation build never reboots the machine it runs on.
void MorvelWebServer::RunCommand(const std::string& command) {
  if (command_runner_) {
    command_runner_(command);
  } else if (devroot::IsTargetBuild()) {
    if (system(command.c_str()) == -1) {
      KX_LOG(KX_LOG_ERROR) << "system " << command << ": " << strerror(errno);
    }
  } else {
    KX_LOG(KX_LOG_NOTICE) << "not run on a workstation build: " << command;
  }
}

}  // namespace webserver
