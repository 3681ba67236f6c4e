// netpush-forwarder: links this camera to the other cameras of its
// installation. It runs beside the camera's processes, joins the camera's
// bus, and posts this camera's own frame counts to every peer's
// "/net_push.php" (see NetPushForwarder for when).
//
//   netpush-forwarder SETTINGS.json
//
// The counts start from the spaces the camera watches before any result (the
// parking-area settings in the store, as the business server counts them) and
// follow every parking result on the bus. SIGINT or SIGTERM ends it.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "dpclient.h"
#include "forwarder_settings.h"
#include "http_post.h"
#include "json_text.h"
#include "kvdb_client.h"
#include "kxlogging.h"
#include "led_rules.h"
#include "net_push_forwarder.h"
#include "setting_keys.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

const char* kListen[] = {"AVS_SIMULATOR_TRIGGER", "AVS_PARK_RECT_CHANGE", "BUS_BROADCAST_MESSAGE",
                         "HTTP_REQUEST_MESSAGE_ROOT"};
constexpr int kPositionTimeoutMs = 1000;
constexpr int kPollMs = 100;

bool ReadSetting(dkvdb::KvdbClient* store, const businessserver::SettingKey& key,
                 Json::Value* doc) {
  std::string text;
  return store->GetKey(key.name, static_cast<unsigned short>(key.len), &text, false) &&
         businessserver::ParseJson(text.data(), text.size(), doc);
}

// The camera's count before any result: enabled spaces of the parking-area
// settings, else the device information's number, else 3; all free.
forwarder::FrameCounts StartCounts() {
  dkvdb::KvdbClient store;
  unsigned int spaces = 3;
  if (store.InitKvdbClient("127.0.0.1", 5299)) {
    Json::Value area, info;
    if (!ReadSetting(&store, businessserver::keys::kAlgAreaPark, &area) ||
        !businessserver::EnabledAreaSpaces(area, &spaces)) {
      spaces = ReadSetting(&store, businessserver::keys::kDeviceInfo, &info)
                   ? businessserver::DeviceInfoSpaces(info)
                   : 3;
    }
    store.UinitKvdbClient();
  }
  forwarder::FrameCounts c;
  c.totle = spaces;
  c.free = spaces;
  return c;
}

void OnPosReply(DpPollHandle, const _TagDpMsg* reply, void* user) {
  if (reply->type != DP_MSG_KIND_REPLY) return;
  Json::Value doc;
  if (!businessserver::ParseJson(reply->data, reply->data_size, &doc) || !doc.isObject()) return;
  const Json::Value& pos = doc["body"]["pos"];
  if (doc["state"] == 200 && pos.isUInt()) *static_cast<Json::Value*>(user) = pos;
}

// The stored position group, asked of the business server.
bool ReadPosition(uint32_t* pos) {
  static const std::string request = "{\"type\": \"get_dev_pos\"}";
  Json::Value answer;
  DpClient_SendDpRequest("BUS_REQUEST_MESSAGE", 0, request.data(), static_cast<int>(request.size()),
                         OnPosReply, &answer, kPositionTimeoutMs);
  if (!answer.isUInt()) return false;
  *pos = answer.asUInt();
  return true;
}

struct Context {
  forwarder::ForwarderSettings settings;
  forwarder::NetPushForwarder* forwarder;
};

bool SendToPeer(const forwarder::ForwarderSettings& s, const std::string& peer,
                const std::string& body) {
  forwarder::HttpReply reply =
      forwarder::HttpPost(peer, s.port, "/net_push.php", body, s.timeout_ms);
  if (reply.status == 200) return true;
  KX_LOG(KX_LOG_ERROR)
      << "report to " << peer
      << " failed: " << (reply.status < 0 ? reply.error : "status " + std::to_string(reply.status));
  return false;
}

void OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  forwarder::NetPushForwarder* f = static_cast<Context*>(user)->forwarder;
  const std::string name = msg->name;
  if (name == "AVS_SIMULATOR_TRIGGER" || name == "AVS_PARK_RECT_CHANGE") {
    if (msg->data_size != sizeof(KX_Parking_Result_Param)) return;
    KX_Parking_Result_Param result;
    memcpy(&result, msg->data, sizeof result);
    f->OnResult(result);
    return;
  }
  Json::Value doc;
  if (!businessserver::ParseJson(msg->data, msg->data_size, &doc)) return;
  if (name == "BUS_BROADCAST_MESSAGE") f->OnBroadcast(doc);
  if (name == "HTTP_REQUEST_MESSAGE_ROOT") f->OnRootRequest(doc);
}

int OnRepeat(int, short, const void* user) {
  static_cast<const Context*>(user)->forwarder->Repeat();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s SETTINGS.json\n", argv[0]);
    return 2;
  }
  Context ctx;
  std::string error;
  if (!forwarder::LoadForwarderSettings(argv[1], &ctx.settings, &error)) {
    fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 2;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  const forwarder::ForwarderSettings& s = ctx.settings;
  forwarder::NetPushForwarder fwd(
      s,
      [&s](const std::string& peer, const std::string& body) { return SendToPeer(s, peer, body); },
      ReadPosition);
  ctx.forwarder = &fwd;
  DpClient_Init("127.0.0.1", 5291);  // keeps connecting from the poll when the bus is not up
  DpPollHandle handle = DpClient_CreatePollHandle(OnMessage, &ctx, nullptr, nullptr, nullptr);
  if (handle == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "bus client not created";
    return 1;
  }
  DpClient_HdlAddListenMessage(handle, kListen, sizeof kListen / sizeof *kListen);
  KX_LOG(KX_LOG_INFO)
      << "forwarding " << s.self << " to " << s.peers.size() << " peers";
  fwd.SetOwnCounts(StartCounts());
  kxconn::EVT_TIMER repeat;
  repeat.Init(DpClient_GetEvtLoopFromPoll(handle), OnRepeat, &ctx);
  repeat.Start(s.repeat_ms, s.repeat_ms);
  while (!g_stop) DpClient_PollDpMessage(handle, kPollMs);
  repeat.Stop();
  DpClient_Stop();
  ExitKxLogging();
  return 0;
}
