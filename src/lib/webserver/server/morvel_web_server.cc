#include "morvel_web_server.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>

#include "device_root.h"
#include "http_server.h"
#include "evt_loop.h"
#include "kxlogging.h"
#include "outside_wait.h"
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

}  // namespace

MorvelWebServer::MorvelWebServer(MorvelServerSettings& settings, BusLink* bus)
    : mgr_(std::make_unique<HttpServer>()), settings_(settings), bus_(bus) {
  CKxLogStream(1, __FILE__, __LINE__, 0) << "MorvelWebServer::MorvelWebServer ";
  if (!bus_) {
    own_bus_ = std::make_unique<DpBusLink>();
    async_bus_ = std::make_unique<AsyncBusLink>(own_bus_.get());
    bus_ = async_bus_.get();
  }
  memset(slots_, 0, sizeof slots_);
  for (plate_slot& slot : slots_) slot.index = 1;
  session_mgr_ = std::make_unique<MorvelWebServerSession>(this, bus_);
  session_mgr_->SetLifetime(settings_.session_lifetime);
}

MorvelWebServer::~MorvelWebServer() {
  CKxLogStream(2, __FILE__, __LINE__, 0) << "~MorvelWebServer";
  async_bus_.reset();  // its workers use the bus client
  if (bus_started_) {
    watchdog_timer_.reset();  // before the loop it runs on goes away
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
  if (async_bus_ && async_bus_->wake_fd() >= 0) {
    AsyncBusLink* async_bus = async_bus_.get();
    mgr->WatchReadable(async_bus->wake_fd(), [async_bus] { async_bus->RunCompletions(); });
  }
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
    CKxLogStream(1, __FILE__, __LINE__, 0) << "Start While";
    RunLoop(handle);
  } catch (const std::exception& e) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << e.what();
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

// One wait over the HTTP sockets and the bus client's descriptors, until the
// bus needs a poll (a descriptor turned ready, a timer or the link's upkeep is
// due). The bus is polled without waiting, so a busy HTTP side never waits for
// it and an idle process sleeps until something happens.
void MorvelWebServer::RunLoop(DpPollHandle handle) {
  std::vector<pollfd> fds;
  bool bus_ready = true;
  uint64_t bus_due_ms = 0;
  auto on_bus_ready = [&bus_ready] { bus_ready = true; };
  for (;;) {
    uint64_t now = kxconn::EVT_LOOP::NowMs();
    if (bus_ready || now >= bus_due_ms) {
      DpClient_PollDpMessage(handle, 0);
      int ms = dpclient::PrepareOutsideWait(handle, &fds);
      mgr_->WatchOutside(fds, on_bus_ready);
      // Readiness that came before the waits were armed is not reported by them.
      bus_ready = ms == 0 || poll(fds.data(), fds.size(), 0) > 0;
      bus_due_ms = kxconn::EVT_LOOP::NowMs() + static_cast<uint64_t>(ms > 0 ? ms : 0);
      if (bus_ready) {
        mgr_->Poll(0);
        continue;
      }
      now = kxconn::EVT_LOOP::NowMs();
    }
    mgr_->Poll(bus_due_ms > now ? static_cast<int>(bus_due_ms - now) : 0);
  }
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
  CKxLogStream(1, __FILE__, __LINE__, 0) << msg->name;
  if (strcmp(msg->name, "BUS_SIMULATOR_TRIGGER") == 0) {
    self->OnIvsResult(msg);
  } else if (strcmp(msg->name, "BUS_BROADCAST_MESSAGE") == 0) {
    self->OnBusBroadMsg(msg);
  }
  CKxLogStream(1, __FILE__, __LINE__, 0) << msg->name << "end";
}

void MorvelWebServer::MongooseEventHandler(HttpConnection& nc, int ev, const HttpEventData& data) {
  switch (ev) {
    case HTTP_EV_TIMER:
      CKxLogStream(3, __FILE__, __LINE__, 0) << "MG_EV_TIMER";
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
  CKxLogStream(1, __FILE__, __LINE__, 0) << kept;
  // Only websocket connections: a frame written into a plain HTTP reply
  // would corrupt it.
  mgr_->ForEachConnection([&](HttpConnection& c) {
    if (&c != &nc && c.IsWebsocket()) c.SendWebsocketText(kept);
  });
}

void MorvelWebServer::CheckWebsocketRequest(HttpConnection& nc, const HttpRequest& hm,
                                            std::function<void(bool)> verdict) {
  std::string uri = hm.uri;
  IsAuthorised(nc, hm, [verdict, uri](HttpConnection*, bool ok) {
    if (!ok) CKxLogStream(2, __FILE__, __LINE__, 0) << "websocket refused without login: " << uri;
    verdict(ok);
  });
}

void MorvelWebServer::IsAuthorised(HttpConnection& nc, const HttpRequest& hm, AuthThen then) {
  char token[256] = {0};
  const std::optional<std::string_view> auth = hm.Header("Authorization");
  if (!auth || ParseAuthInfo(*auth, token, sizeof token) <= 0) {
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
      CKxLogStream(3, __FILE__, __LINE__, 0) << "system " << command << ": " << strerror(errno);
    }
  } else {
    CKxLogStream(2, __FILE__, __LINE__, 0) << "not run on a workstation build: " << command;
  }
}

}  // namespace webserver
