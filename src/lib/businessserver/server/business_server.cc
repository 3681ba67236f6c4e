// Construction, start-up, the poll loop and routing by message name.
#include "business_server.h"

#include <string.h>
#include <unistd.h>

#include <exception>

#include "blue_tooth.h"
#include "device_sdk.h"
#include "kvdb_client.h"
#include "kvdb_log.h"
#include "kxlogging.h"
#include "shell_runner.h"
#include "watchdog.h"

namespace businessserver {

namespace {

constexpr char kNoPlateText[5] = {'\x5F', '\xCE', '\xDE', '\x5F', '\0'};  // "_无_"
// The poll returns as soon as a message arrives or a timer is due, so the loop
// waits longer than any period only when nothing is due at all.
constexpr int kPollMs = 1000;
constexpr unsigned int kBusRetrySeconds = 1;

const char** ListenTable() { return const_cast<const char**>(kListenNames); }

}  // namespace

BusinessServer::BusinessServer()
    : watchdog_key(0),
      check_dev_active(false),
      frame_status(0),
      ext_frame_status(0),
      ctrl_model(0),
      cur_led_color(1),
      dev_led_color(0),
      ttyio_halt(0),
      net_push_ticks(1),
      restart_ticks(1),
      net_push_check_ms(NetPush::kDefaultCheckPeriodMs),
      enc_level(0),
      enc_data_len(0),
      dev_frame_info{0, kLocalDeviceIp, 0, 0},
      evt_loop(nullptr),
      device_sdk(std::make_shared<DeviceSdk>()),
      kvdb_log(std::make_shared<KvdbLog>()),
      kvdb_client(std::make_shared<dkvdb::KvdbClient>()),
      shell(std::make_shared<ShellRunner>()) {
  memset(&last_result, 0, sizeof last_result);
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "New BusinessServer";
}

BusinessServer::~BusinessServer() {
  DpClient_Stop();
  kvdb_client->UinitKvdbClient();
  CKxLogStream(KX_LOG_NOTICE, __FILE__, __LINE__, 0) << "~BusinessServer";
}

void BusinessServer::ConstInit() {
  cur_led_color = 1;
  frame_status = 0;
  ext_frame_status = 0;
  dev_led_color = 0;
  ctrl_model = 0;
  log_template = Json::Value(Json::objectValue);
  log_template["log_ip"] = "192.168.1.100";
  log_template["frame_status"] = 100;
  log_template["log_msg"] = "external_control";
  broadcast_msg["type"] = "ledcolor_changed";
  dev_frame_info = DevFrameInfo{0, kLocalDeviceIp, 0, 0};
  for (KX_ParkingResult& space : last_result.spaces) {
    memcpy(space.license, kNoPlateText, sizeof kNoPlateText);
    space.imageSmallPath[0] = '\0';
    space.parkingstatus = 0;
  }
}

// Joins the bus. The client keeps connecting by itself while it is polled,
// and listens to the names once connected, so a bus service that is not up
// yet is not an error here. Without a poll handle (the client could not be
// created at all) the loop would spin without ever polling, so creating it is
// retried.
static DpPollHandle JoinBus(BusinessServer* server) {
  for (;;) {
    DpClient_Init("127.0.0.1", 5291);
    DpClient_Start(0);
    DpPollHandle handle = DpClient_CreatePollHandle(BusinessServer::OnDpMsgCallBack, server,
                                                    BusinessServer::OnDpStatusCallBack, 0, 0);
    if (handle != nullptr) {
      DpClient_HdlAddListenMessage(handle, ListenTable(), kListenNameCount);
      return handle;
    }
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "bus client not created, retrying";
    sleep(kBusRetrySeconds);
  }
}

// Order matters: the LED state needs the colours, and the control model
// decides whether the state colour reaches the LED at all. Once a parking
// result has set the state, only the colours are applied again: the state
// derived from the result is newer than the initial one.
void BusinessServer::LoadSettings() {
  const unsigned int failures = store_read_failures;
  SetTtyioParity();
  InitEncCfg();
  InitExtProtoConst();
  InitIbcCfg();
  InitDevPos();
  if (result_seen) {
    InitLedColorCfg();
  } else {
    InitLedStatus();
  }
  InitRs485Cfg();
  InitDevCtrlMdl();
  settings_unread = store_read_failures != failures;
}

void BusinessServer::RetryUnreadSettings() {
  if (!settings_unread) return;
  // One read tells whether the store answers, before every setting is
  // applied again.
  std::string text;
  if (kvdb_client->Lookup(keys::kDevCtrlMdl.name,
                          static_cast<unsigned short>(keys::kDevCtrlMdl.len), &text, true) < 0) {
    return;
  }
  CKxLogStream(KX_LOG_NOTICE, __FILE__, __LINE__, 0) << "kvdb answers again, loading the settings";
  LoadSettings();
}

int BusinessServer::Start() {
  try {
    ConstInit();
    device_sdk->Init();
    blue_tooth->Uart1_Init();
    watchdog_key = RegisterWatchDogKey("bus", 3, 20);
    kvdb_client->InitKvdbClient("127.0.0.1", 5299);
    DpPollHandle handle = JoinBus(this);
    net_push->SetUpdateCallback(this, OnUpdatePushDataHandle);
    evt_loop = DpClient_GetEvtLoopFromPoll(handle);
    device_sdk->SetTtyioReadDataCallback(OnReadTtyioDataHandle, this, evt_loop);
    LoadSettings();
    net_push->Start(net_push_check_ms, evt_loop);
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "Start While";
    kxconn::EVT_TIMER watchdog_timer;
    watchdog_timer.Init(evt_loop, SendBusinessServerWatchDogMsg, this);
    check_dev_timer.Init(evt_loop, HandleCheckDev, this);
    watchdog_timer.Start(0, kTickPeriodMs);
    kvdb_log->Start(keys::kControledLog.name);
    for (;;) DpClient_PollDpMessage(handle, kPollMs);
  } catch (const std::exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
  return 0;
}

void BusinessServer::OnDpStatusCallBack(void* handle, unsigned int status, void* /*user*/) {
  if (status != DP_STATUS_DISCONNECTED) return;
  if (DpClient_HdlReConnect(handle) == 1) {
    DpClient_HdlAddListenMessage(handle, ListenTable(), kListenNameCount);
  }
}

void BusinessServer::OnDpMsgCallBack(void* /*handle*/, const _TagDpMsg* msg, void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(user);
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << msg->name;
  if (kxlog::Enabled(KX_LOG_INFO)) {
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0)
        << std::string(msg->data, strnlen(msg->data, msg->data_size));
  }
  const char* name = msg->name;
  if (strcmp(name, "AVS_SIMULATOR_TRIGGER") == 0 || strcmp(name, "AVS_PARK_RECT_CHANGE") == 0) {
    self->OnIvsResult(msg);
  } else if (strcmp(name, "BUS_BROADLISTEN_MESSAGE") == 0) {
    self->OnDpListenMessage(msg);
  } else if (strcmp(name, "SYS_DEVICE_NAME_CHANGED") == 0) {
    self->OnDpNameChanged(msg);
  } else if (strcmp(name, "BUS_REQUEST_MESSAGE") == 0) {
    self->OnConfigControl(msg);
  } else if (strcmp(name, "BUS_EXT_REQUEST_MESSAGE") == 0) {
    self->OnConfigControl_Ext(msg);
  } else if (strcmp(name, "HTTP_BROADCAST_MESSAGE_ROOT") == 0) {
    self->OnDpServerChanged(msg);
  } else if (strcmp(name, "BUS_NET_PUSH") == 0) {
    self->OnNetPush(msg);
  }
}

}  // namespace businessserver
