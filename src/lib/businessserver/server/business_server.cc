// Construction, start-up, the poll loop and routing by message name.
#include "business_server.h"

#include <string.h>
#include <unistd.h>

#include <exception>

#include "blue_tooth.h"
#include "device_sdk.h"
#include "kvdb_log.h"
#include "kxlogging.h"
#include "platform_constants.h"
#include "shell_runner.h"
#include "watchdog.h"

namespace businessserver {

namespace {

// The poll returns as soon as a message arrives or a timer is due, so the loop
// waits longer than any period only when nothing is due at all.
constexpr int kPollMs = 1000;
constexpr unsigned int kBusRetrySeconds = 1;

}  // namespace

// Results come first: they are by far the most frequent messages.
const BusinessServer::ListenRow BusinessServer::kListenRows[] = {
    {"AVS_SIMULATOR_TRIGGER", &BusinessServer::OnIvsResult},
    {"AVS_PARK_RECT_CHANGE", &BusinessServer::OnIvsResult},
    {"BUS_BROADLISTEN_MESSAGE", &BusinessServer::OnDpListenMessage},
    {"SYS_DEVICE_NAME_CHANGED", &BusinessServer::OnDpNameChanged},
    {"HTTP_BROADCAST_MESSAGE_ROOT", &BusinessServer::OnDpServerChanged},
    {"BUS_REQUEST_MESSAGE", &BusinessServer::OnConfigControl},
    {"BUS_EXT_REQUEST_MESSAGE", &BusinessServer::OnConfigControl_Ext},
    {"BUS_NET_PUSH", &BusinessServer::OnNetPush},
};

namespace {

constexpr int kListenCount = 8;

}  // namespace

BusinessServer::BusinessServer(platform::Bus& bus, platform::Store& store)
    : BusinessServer(bus, store, Options()) {}

BusinessServer::BusinessServer(platform::Bus& bus, platform::Store& store, const Options& options)
    : bus_(bus),
      store_(store),
      restart_ticks_(options.restart_ticks),
      net_push_check_ms_(options.net_push_check_ms),
      dev_frame_info_{0, kLocalDeviceIp, 0, 0},
      device_sdk_(std::make_shared<DeviceSdk>()),
      kvdb_log_(std::make_shared<KvdbLog>(store)),
      shell_(std::make_shared<platform::ShellRunner>()),
      clock_(options.clock ? options.clock : &platform::SystemClock()) {
  static_assert(sizeof kListenRows / sizeof kListenRows[0] == kListenCount, "listen table size");
  memset(&last_result_, 0, sizeof last_result_);
  KX_LOG(KX_LOG_INFO) << "New BusinessServer";
}

BusinessServer::~BusinessServer() {
  bus_.Leave();
  store_.Disconnect();
  KX_LOG(KX_LOG_NOTICE) << "~BusinessServer";
}

void BusinessServer::ConstInit() {
  cur_led_color_ = 1;
  frame_status_ = 0;
  ext_frame_status_ = 0;
  dev_led_color_ = 0;
  ctrl_model_ = 0;
  log_template_ = Json::Value(Json::objectValue);
  log_template_["log_ip"] = "192.168.1.100";
  log_template_["frame_status"] = 100;
  log_template_["log_msg"] = "external_control";
  broadcast_msg_["type"] = "ledcolor_changed";
  dev_frame_info_ = DevFrameInfo{0, kLocalDeviceIp, 0, 0};
  for (KX_ParkingResult& space : last_result_.spaces) {
    memcpy(space.license, platform::kNoPlateText, sizeof platform::kNoPlateText);
    space.imageSmallPath[0] = '\0';
    space.parkingstatus = 0;
  }
}

// The client keeps connecting by itself while it is polled, and listens to
// the names once connected, so a bus service that is not up yet is not an
// error here. Without a client the loop would spin without ever polling, so
// joining is retried.
void BusinessServer::JoinBus() {
  // The names of the listen table, in its order; the client keeps them.
  static const char* names[kListenCount];
  for (int i = 0; i < kListenCount; ++i) names[i] = kListenRows[i].name;
  while (!bus_.Join("127.0.0.1", 5291, names, kListenCount, OnBusMessage, OnBusStatus, this)) {
    KX_LOG(KX_LOG_ERROR) << "bus client not created, retrying";
    sleep(kBusRetrySeconds);
  }
}

// Order matters: the LED state needs the colours, and the control model
// decides whether the state colour reaches the LED at all. Once a parking
// result has set the state, only the colours are applied again: the state
// derived from the result is newer than the initial one.
void BusinessServer::LoadSettings() {
  const unsigned int failures = store_read_failures_;
  SetTtyioParity();
  InitEncCfg();
  InitExtProtoConst();
  InitIbcCfg();
  InitDevPos();
  if (result_seen_) {
    InitLedColorCfg();
  } else {
    InitLedStatus();
  }
  InitRs485Cfg();
  InitDevCtrlMdl();
  settings_unread_ = store_read_failures_ != failures;
}

void BusinessServer::RetryUnreadSettings() {
  if (!settings_unread_) return;
  // One read tells whether the store answers, before every setting is
  // applied again.
  std::string text;
  if (store_.Get(keys::kDevCtrlMdl.view(), &text) == platform::Store::Lookup::kFailed) return;
  KX_LOG(KX_LOG_NOTICE) << "kvdb answers again, loading the settings";
  LoadSettings();
}

void BusinessServer::StartServices() {
  store_.Connect("127.0.0.1", 5299);
  JoinBus();
  net_push_->SetUpdateCallback(this, OnUpdatePushDataHandle);
  evt_loop_ = bus_.EventLoop();
  device_sdk_->SetTtyioReadDataCallback(OnReadTtyioDataHandle, this, evt_loop_);
  LoadSettings();
  net_push_->Start(net_push_check_ms_, evt_loop_);
  check_dev_timer_.Init(evt_loop_, HandleCheckDev, this);
  kvdb_log_->Start(keys::kControledLog.name);
}

int BusinessServer::Start() {
  try {
    ConstInit();
    device_sdk_->Init();
    blue_tooth_->Uart1_Init();
    watchdog_key_ = RegisterWatchDogKey("bus", 3, 20);
    StartServices();
    KX_LOG(KX_LOG_INFO) << "Start While";
    kxconn::EVT_TIMER watchdog_timer;
    watchdog_timer.Init(evt_loop_, SendBusinessServerWatchDogMsg, this);
    watchdog_timer.Start(0, kTickPeriodMs);
    for (;;) bus_.Poll(kPollMs);
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
  return 0;
}

// The client restores the listened names itself after a reconnect; an early
// reconnect shortens the time without them.
void BusinessServer::OnBusStatus(unsigned int status, void* user) {
  if (status != DP_STATUS_DISCONNECTED) return;
  static_cast<BusinessServer*>(user)->bus_.Reconnect();
}

void BusinessServer::OnBusMessage(const _TagDpMsg* msg, void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(user);
  // The name and size only: bodies carry settings, keys and passwords.
  // Network-push reports are logged once admitted: a flood would be a line
  // per report.
  if (strcmp(msg->name, "BUS_NET_PUSH") != 0) {
    KX_LOG(KX_LOG_INFO) << msg->name << ", " << msg->data_size << " bytes";
  }
  for (const ListenRow& row : kListenRows) {
    if (strcmp(msg->name, row.name) == 0) {
      (self->*row.handler)(msg);
      return;
    }
  }
}

}  // namespace businessserver
