// The business server: the one object that holds the whole state of
// `spotcore`. It joins the key-value store and the message bus (both
// injected), answers the configuration requests, turns parking results into
// the device state and the LED colour, and feeds the watchdog from a 4-second
// tick.
//
// Threading: everything (bus messages, replies, the status callback, every
// timer) runs on the thread inside Start(), one handler at a time, inside the
// bus's Poll. Nothing is locked, and no other thread may touch the object.
//
// The handlers are split over several files:
//   business_server.cc          construction, start-up, poll loop, the listen table
//   business_server_tick.cc     watchdog tick, daily restart
//   business_server_request.cc  request checking, replies, one-way JSON messages
//   business_server_config.cc   "BUS_REQUEST_MESSAGE", settings reader and writer
//   config_commands.cc          the "BUS_REQUEST_MESSAGE" command table
//   business_server_result.cc   parking results
//   business_server_led.cc      LED indication
//   business_server_ctrl.cc     external control, device check, control model
//   business_server_log.cc      controlled-device log entries
//   business_server_serial.cc   RS-485 port, configurable and fixed frames
//   business_server_bt.cc       Bluetooth beacon module
//   business_server_netpush.cc  frame counts across cameras
#ifndef BUSINESSSERVER_SERVER_BUSINESS_SERVER_H_
#define BUSINESSSERVER_SERVER_BUSINESS_SERVER_H_

#include <json/json.h>

#include <memory>
#include <string>

#include "blue_tooth.h"
#include "bus.h"
#include "clock.h"
#include "ext_proto_const.h"
#include "frame_info.h"
#include "net_push.h"
#include "parking_result.h"
#include "report_limiter.h"
#include "rs485_pro_build.h"
#include "setting_keys.h"
#include "store.h"

namespace platform {
class ShellRunner;
}

namespace businessserver {

class DeviceSdk;
class KvdbLog;

// Reply states and their texts.
constexpr int kStateOk = 200;
constexpr int kStateBadData = 401;
constexpr int kStateNotJson = 402;
constexpr int kStateBadType = 403;
constexpr int kStateSetError = 404;
constexpr int kStateNoExtControl = 405;
extern const char kTextOk[];            // "All done"
extern const char kTextBadData[];       // "request data is Error"
extern const char kTextNotJson[];       // "request data is not json"
extern const char kTextBadType[];       // "error type"
extern const char kTextSetError[];      // "set error"
extern const char kTextNoExtControl[];  // "device don`t open external control"

// Largest request data accepted, in bytes.
constexpr unsigned int kMaxRequestSize = 2047;

// Tick period and counter limits of the watchdog tick.
constexpr unsigned int kTickPeriodMs = 4000;
constexpr unsigned int kNetPushTickLimit = 16;     // counter runs 1, 3, ..., 17: every 9th tick
constexpr unsigned int kRestartTickLimit = 21599;  // restart on the 21600th tick: one day
// The shortest aging period that still keeps the device's own entry, which
// the tick refreshes every 9th tick: one tick more than that.
constexpr unsigned int kMinNetPushCheckMs = (kNetPushTickLimit / 2 + 2) * kTickPeriodMs;

class BusinessServer {
 public:
  struct Options {
    // Start value of the daily-restart tick counter (1..kRestartTickLimit + 1).
    unsigned int restart_ticks = 1;
    // Between two aging checks of the net list; never below kMinNetPushCheckMs.
    unsigned int net_push_check_ms = NetPush::kDefaultCheckPeriodMs;
    // Paces network-push reports; null: the system clock.
    platform::Clock* clock = nullptr;
  };

  // Creates the owned objects; touches no hardware, store or bus. `bus` and
  // `store` must outlive the server.
  BusinessServer(platform::Bus& bus, platform::Store& store, const Options& options);
  BusinessServer(platform::Bus& bus, platform::Store& store);
  // Leaves the bus and disconnects the store.
  ~BusinessServer();
  BusinessServer(const BusinessServer&) = delete;
  BusinessServer& operator=(const BusinessServer&) = delete;

  // Start-up sequence, then the poll loop for ever. Returns 0 only when an
  // exception ended the loop.
  int Start();

 private:
  friend class BusinessServerTestPeer;
  friend class ConfigCommands;

  // One listened name and its handler.
  struct ListenRow {
    const char* name;
    void (BusinessServer::*handler)(const _TagDpMsg* msg);
  };
  // Names the server listens to, in this order; used to subscribe and to
  // dispatch.
  static const ListenRow kListenRows[];

  // ---- Lifecycle (business_server.cc) ----
  // The run-time initial state, set at the beginning of Start().
  void ConstInit();
  // Joins the bus, retrying until a client exists.
  void JoinBus();
  // Everything after the hardware and before the poll loop: store, bus,
  // settings, timers, the controlled-device log.
  void StartServices();
  // Loads and applies every stored setting, in start-up order. Records in
  // settings_unread_ whether a read found the store unreachable.
  void LoadSettings();
  // Tick: once the store answers again after settings_unread_ was set, loads
  // the settings again, so that the stored ones replace the defaults that
  // were in force meanwhile.
  void RetryUnreadSettings();
  // Every message listened to; routes it by the listen table. `user` is the
  // server.
  static void OnBusMessage(const _TagDpMsg* msg, void* user);
  // Bus status: on DP_STATUS_DISCONNECTED reconnects and listens again.
  static void OnBusStatus(unsigned int status, void* user);
  // The 4-second tick; `user` is the server. Returns 0.
  static int SendBusinessServerWatchDogMsg(int fd, short events, const void* user);

  // ---- Requests and replies (business_server_request.cc) ----
  // "BUS_BROADLISTEN_MESSAGE": one-way commands, no reply.
  void OnDpListenMessage(const _TagDpMsg* msg);
  // "SYS_DEVICE_NAME_CHANGED".
  void OnDpNameChanged(const _TagDpMsg* msg);
  // Checks the size and parses the request. 0: parsed into `request`;
  // -1: refused, `reply` then holds 401 or 402.
  int CheckReqMsg(Json::Value& reply, Json::Value& request, const _TagDpMsg* msg);
  void SetReplyJsonStatus(Json::Value& reply, int state, std::string text);
  // Sends `reply` in styled form as the answer to the request `msg`.
  void SendJsonReply(const _TagDpMsg* msg, const Json::Value& reply);
  // Sends `value` in styled form as a one-way message on `name`.
  void SendJsonMessage(const char* name, const Json::Value& value);

  // ---- Configuration commands and settings (business_server_config.cc) ----
  // "BUS_REQUEST_MESSAGE"; always answers.
  void OnConfigControl(const _TagDpMsg* msg);
  // Reads a setting into `value`; a missing or unreadable document is
  // replaced by the key's default, which is then stored. 1 when `value`
  // holds a document from the store, else whether the default was stored.
  // -1 when the store failed: `value` then holds the default for use in
  // memory, and nothing is written (the key may hold the user's setting).
  int ReadSetting(const SettingKey& key, Json::Value& value);
  // Stores `text` under the key. True when stored.
  bool StoreSetting(const SettingKey& key, const std::string& text);
  // Stores the key's default document and parses it into *value.
  void StoreDefaultSetting(const SettingKey& key, Json::Value* value);

  // ---- Parking results (business_server_result.cc) ----
  // "AVS_SIMULATOR_TRIGGER" and "AVS_PARK_RECT_CHANGE".
  void OnIvsResult(const _TagDpMsg* msg);
  void SetDeviceStatus(int status);
  void SendBusPlateResultMsg(KX_Parking_Result_Param* result);
  void InitEncCfg();

  // ---- LED indication (business_server_led.cc) ----
  void SetCurLedColor();
  void BroadCastLedStatus(int color);
  void InitLedColorCfg();
  void InitLedStatus();
  void ParkingAreaCfgInitLed(unsigned int spaces);

  // ---- External control, device check, control model (business_server_ctrl.cc) ----
  // "BUS_EXT_REQUEST_MESSAGE"; always answers.
  void OnConfigControl_Ext(const _TagDpMsg* msg);
  void ExtControlFrameStatus(Json::Value& body, Json::Value& reply);
  void StartCheckDev(const Json::Value& body);
  // End of a device check; `user` is the server. Returns 0.
  static int HandleCheckDev(int fd, short events, const void* user);
  void SetDevLed(const Json::Value& body);
  void InitDevCtrlMdl();
  void InitDevPos();
  // Local time as "%d-%02d-%02d %02d:%02d:%02d"; `out` holds at least 32 bytes.
  void GetCurrentTimeStr(char* out);

  // ---- Controlled-device log (business_server_log.cc) ----
  void ExtLogHandle(Json::Value& body);

  // ---- RS-485 port and frames (business_server_serial.cc) ----
  // Applies the stored line settings ("device_ttyio_value"); a document with
  // a missing or non-integer member is replaced by the default.
  void SetTtyioParity();
  // Each received chunk of the RS-485 port, broadcast as "ttyio_data_bro".
  static void OnReadTtyioDataHandle(void* data, int len, void* user);
  // "send_ttyio_data": the strictly decoded base64 "data", at most
  // "data_len" bytes of it, written to the port.
  void SendTtyioDataRequest(const Json::Value& body);
  // Applies the stored frame layout; a refused one is replaced by the default.
  void InitRs485Cfg();
  // "set_rs485pro_cfg": applies and stores the layout text. True when
  // applied and stored; a refused layout is replaced by the stored one.
  bool SetRs485Cfg(const std::string& text);
  // After each parking result: the frames "proto" selects, unless halted.
  void SendDevRs485ProData(KX_Parking_Result_Param* result);
  // Loads "ext_ttyio_value", completing a document without space addresses.
  void InitExtProtoConst();
  // The YB display frames, when not halted and "proto" is 0.
  void SendYBTtyioData();
  void SendYBTtyioSingleData(unsigned int value, unsigned int address);
  // One SW frame per enabled space of `result`.
  void SendSWTtyioData(KX_Parking_Result_Param* result);
  // The network counts the frames carry: total and free spaces, and per
  // position group.
  FrameDetailInfos SerialFrameCounts() const;

  // ---- Bluetooth beacon (business_server_bt.cc) ----
  // Start-up: loads interval and powers, names the beacon, sends all three.
  void InitIbcCfg();
  // Names the beacon after the stored device name, when there is one.
  void UpdateIbcName();
  // "set_bt": sends the given identity members, reads the identity back and
  // stores it. 0, or -1 when a command or the body failed.
  int SetBlueToothCfg(const Json::Value& body);
  // "get_bt": the module's identity into `out`; GetDeviceInfo's result.
  int GetBlueToothInfo(Json::Value& out);

  // ---- Frame counts across cameras (business_server_netpush.cc) ----
  // "BUS_NET_PUSH": a report of another device. Data that is not JSON and
  // reports claiming this device's own address are dropped; so are reports
  // over the per-sender rate (ReportLimiter). A copy of the sender's last
  // report only keeps its entries alive: nothing is broadcast again.
  void OnNetPush(const _TagDpMsg* msg);
  // Records a device's report (this device's own with a null list).
  void PushNetStatus(DevFrameInfo info, Json::Value cmDevs);
  // Counts this device's own spaces of `result` into dev_frame_info_ (which
  // keeps the stored position) and pushes it.
  void UpdateNetPushStatus(KX_Parking_Result_Param* result);
  // "frame_changed" with the totals, then the YB display frames; totals or
  // a message too large to be real reset both lists instead and ask for
  // "ClearAllDestAddr".
  void BroadCastFrameMsg();
  // NetPush's update callback; `ctx` is the server.
  static void OnUpdatePushDataHandle(void* ctx, uint32_t totle, uint32_t free);
  // "HTTP_BROADCAST_MESSAGE_ROOT": broadcasts the totals again.
  void OnDpServerChanged(const _TagDpMsg* msg);

  // ---- State, in this order ----
  platform::Bus& bus_;
  platform::Store& store_;
  int watchdog_key_ = 0;           // 0: no watchdog, the tick does not feed
  bool check_dev_active_ = false;  // a device check holds the LED
  int frame_status_ = 0;           // 0 free, 1 occupied, 2 reserved, 3 alarm
  int ext_frame_status_ = 0;       // state last set by external control
  unsigned int ctrl_model_ = 0;    // 0 the state drives the LED, 1 "set_dev_led" does
  int cur_led_color_ = 1;          // colour chosen by the indication logic
  int dev_led_color_ = 0;          // colour last set by "set_dev_led"
  int ttyio_halt_ = 0;             // non-zero: serial output suspended
  unsigned int net_push_ticks_ = 1;
  unsigned int restart_ticks_;  // reset to 1 by every triggered result
  // Settings reads that found the store unreachable, since the start.
  unsigned int store_read_failures_ = 0;
  // The last LoadSettings ran on defaults for a setting the store may hold.
  bool settings_unread_ = false;
  // A parking result has set the state; the initial one no longer applies.
  bool result_seen_ = false;
  unsigned int net_push_check_ms_;
  unsigned int enc_level_ = 0;
  std::string enc_data_;           // base64 text
  unsigned int enc_data_len_ = 0;  // at most 16
  DevFrameInfo dev_frame_info_;
  Json::Value log_template_;   // last controlled-device log entry
  Json::Value led_color_cfg_;  // "bus_led_color_value"; null until loaded
  Json::Value broadcast_msg_;  // {"type": "ledcolor_changed", "body": ...}
  kxconn::EVT_LOOP* evt_loop_ = nullptr;
  std::shared_ptr<DeviceSdk> device_sdk_;
  std::shared_ptr<KvdbLog> kvdb_log_;
  std::shared_ptr<NetPush> net_push_ = std::make_shared<NetPush>();
  kxconn::EVT_TIMER check_dev_timer_;
  KX_Parking_Result_Param_Bus last_result_;  // last triggered result as forwarded
  std::shared_ptr<platform::ShellRunner> shell_;       // runs the restart and "cmd" command lines
  ExtProtoConst ext_proto_;                  // "ext_ttyio_value"; proto also gates the tick
  int ibc_broadcast_period_ = 0;             // beacon settings loaded at start-up
  int ibc_send_power_ = 0;
  int ibc_test_power_ = 0;
  std::shared_ptr<BlueTooth> blue_tooth_ = std::make_shared<BlueTooth>();
  std::unique_ptr<Rs485ProBuild> rs485_pro_build_ = std::make_unique<Rs485ProBuild>();
  platform::Clock* clock_;
  ReportLimiter report_limiter_;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_BUSINESS_SERVER_H_
