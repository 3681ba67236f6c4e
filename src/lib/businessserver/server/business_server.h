// The business server: the one object that holds the whole state of
// `spotcore`. It joins the key-value store and the message bus, answers the
// configuration requests, turns parking results into the device state and the
// LED colour, and feeds the watchdog from a 4-second tick.
//
// Threading: everything (bus messages, replies, the status callback, every
// timer) runs on the thread inside Start(), one handler at a time, inside
// DpClient_PollDpMessage. Nothing is locked. Members are public so that the
// handlers, kept in several files by subject, and their tests can reach them;
// no other thread may touch them.
//
// The handlers are split over several files:
//   business_server.cc          construction, start-up, poll loop, routing
//   business_server_tick.cc     watchdog tick, daily restart
//   business_server_request.cc  request checking, replies, one-way JSON messages
//   business_server_config.cc   "BUS_REQUEST_MESSAGE" commands, settings reader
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
#include "dpclient.h"
#include "ext_proto_const.h"
#include "frame_info.h"
#include "net_push.h"
#include "parking_result.h"
#include "rs485_pro_build.h"
#include "setting_keys.h"

namespace dkvdb {
class KvdbClient;
}

namespace platform {
class ShellRunner;
}

namespace businessserver {

class DeviceSdk;
class KvdbLog;
using platform::ShellRunner;

// Names the server listens to, in this order.
extern const char* const kListenNames[];
constexpr int kListenNameCount = 8;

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

class BusinessServer : public std::enable_shared_from_this<BusinessServer> {
 public:
  // Creates the owned objects; touches no hardware, store or bus.
  BusinessServer();
  ~BusinessServer();
  BusinessServer(const BusinessServer&) = delete;
  BusinessServer& operator=(const BusinessServer&) = delete;

  // ---- Lifecycle ----
  // The run-time initial state, set at the beginning of Start().
  void ConstInit();
  // Start-up sequence, then the poll loop for ever. Returns 0 only when an
  // exception ended the loop.
  int Start();
  // Loads and applies every stored setting, in start-up order. Records in
  // settings_unread whether a read found the store unreachable.
  void LoadSettings();
  // Tick: once the store answers again after settings_unread was set, loads
  // the settings again, so that the stored ones replace the defaults that
  // were in force meanwhile.
  void RetryUnreadSettings();
  // The 4-second tick; `user` is the server. Returns 0.
  static int SendBusinessServerWatchDogMsg(int fd, short events, const void* user);
  // Bus status: on 101 (connection lost) reconnects and listens again.
  static void OnDpStatusCallBack(void* handle, unsigned int status, void* user);
  // Every message listened to; routes it by name. `user` is the server.
  static void OnDpMsgCallBack(void* handle, const _TagDpMsg* msg, void* user);

  // ---- Dispatch and replies ----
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

  // ---- Configuration commands and settings ----
  // "BUS_REQUEST_MESSAGE"; always answers.
  void OnConfigControl(const _TagDpMsg* msg);
  // Reads a setting into `value`; a missing or unreadable document is
  // replaced by default `default_no`, which is then stored. 1 when `value`
  // holds a document from the store, else whether the default was stored.
  // -1 when the store failed: `value` then holds the default for use in
  // memory, and nothing is written (the key may hold the user's setting).
  int GetKeyValueAndReplyBuf(const char* key, int key_len, Json::Value& value, int default_no);
  int GetKeyValueAndReplyBuf(const SettingKey& key, Json::Value& value);
  // Stores `text` under the key. Returns the store's result: -1 on failure.
  int SetKeyValueAndReplyBuf(const char* key, unsigned char key_len, const char* text,
                             int text_len);

  // ---- Parking results ----
  // "AVS_SIMULATOR_TRIGGER" and "AVS_PARK_RECT_CHANGE".
  void OnIvsResult(const _TagDpMsg* msg);
  void PlateResultLedControl(KX_Parking_Result_Param* result);
  void SetDeviceStatus(int status);
  void SendBusPlateResultMsg(KX_Parking_Result_Param* result);
  void InitEncCfg();

  // ---- LED indication ----
  void SetCurLedColor();
  void BroadCastLedStatus(int color);
  void InitLedColorCfg();
  void InitLedStatus();
  void ParkingAreaCfgInitLed(unsigned int spaces);

  // ---- External control, device check, control model ----
  // "BUS_EXT_REQUEST_MESSAGE"; always answers.
  void OnConfigControl_Ext(const _TagDpMsg* msg);
  void ExtControlFrameStatus(Json::Value& body, Json::Value& reply);
  void StartCheckDev(Json::Value body);
  // End of a device check; `user` is the server. Returns 0.
  static int HandleCheckDev(int fd, short events, const void* user);
  void SetDevLed(Json::Value body);
  void InitDevCtrlMdl();
  void InitDevPos();
  // Local time as "%d-%02d-%02d %02d:%02d:%02d"; `out` holds at least 32 bytes.
  void GetCurrentTimeStr(char* out);

  // ---- Controlled-device log ----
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
  // "set_rs485pro_cfg": applies and stores the layout text. The store's
  // result when applied; -1 when refused (the stored layout is applied again).
  int SetRs485Cfg(const std::string& text);
  // After each parking result: the frames "proto" selects, unless halted.
  void SendDevRs485ProData(KX_Parking_Result_Param* result);
  // Loads "ext_ttyio_value", completing a document without space addresses.
  void InitExtProtoConst();
  // The YB display frames, when not halted and "proto" is 0.
  void SendYBTtyioData();
  void SendYBTtyioSingleData(unsigned int value, unsigned int address);
  unsigned char YbCheckXor(unsigned char* data, unsigned int len);
  // One SW frame per enabled space of `result`.
  void SendSWTtyioData(KX_Parking_Result_Param* result);
  // The network counts the frames carry: total and free spaces, and per
  // position group.
  FrameDetailInfos SerialFrameCounts() const;
  // The serial rows of the "BUS_REQUEST_MESSAGE" table that apply settings.
  // Returns 1 when done (a row with a result sets reply["body"]), 0 when the
  // row failed (the reply is then 404), -1 when `type` is not one of them.
  int OnSerialConfigCommand(const std::string& type, const Json::Value& body,
                            const std::string& body_text, Json::Value& reply);

  // ---- Bluetooth beacon (business_server_bt.cc) ----
  // Start-up: loads interval and powers, names the beacon, sends all three.
  void InitIbcCfg();
  // Names the beacon after the stored device name, when there is one.
  void UpdateIbcName();
  // "set_bt": sends the given identity members, reads the identity back and
  // stores it. 0, or -1 when a command or the body failed.
  int SetBlueToothCfg(Json::Value body);
  // "get_bt": the module's identity into `out`; GetDeviceInfo's result.
  int GetBlueToothInfo(Json::Value& out);
  // The beacon rows that talk to the module, with the results of
  // OnSerialConfigCommand.
  int OnBeaconConfigCommand(const std::string& type, const Json::Value& body,
                            const std::string& body_text, Json::Value& reply);

  // ---- Frame counts across cameras (business_server_netpush.cc) ----
  // "BUS_NET_PUSH": a report of another device. Data that is not JSON and
  // reports claiming this device's own address are dropped.
  void OnNetPush(const _TagDpMsg* msg);
  // Records a device's report (this device's own with a null list).
  void PushNetStatus(DevFrameInfo info, Json::Value cmDevs);
  // Counts this device's own spaces of `result` into dev_frame_info (which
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
  // The rows "get_net_status", "get_frame_status" and "set_dev_pos" of the
  // "BUS_REQUEST_MESSAGE" table, with the results of OnSerialConfigCommand.
  int OnNetPushConfigCommand(const std::string& type, const Json::Value& body,
                             const std::string& body_text, Json::Value& reply);

  // ---- State, in this order ----
  int watchdog_key;         // 0: no watchdog, the tick does not feed
  bool check_dev_active;    // a device check holds the LED
  int frame_status;         // 0 free, 1 occupied, 2 reserved, 3 alarm
  int ext_frame_status;     // state last set by external control
  unsigned int ctrl_model;  // 0 the state drives the LED, 1 "set_dev_led" does
  int cur_led_color;        // colour chosen by the indication logic
  int dev_led_color;        // colour last set by "set_dev_led"
  int ttyio_halt;           // non-zero: serial output suspended
  unsigned int net_push_ticks;
  unsigned int restart_ticks;  // reset to 1 by every triggered result
  // Settings reads that found the store unreachable, since the start.
  unsigned int store_read_failures = 0;
  // The last LoadSettings ran on defaults for a setting the store may hold.
  bool settings_unread = false;
  // A parking result has set the state; the initial one no longer applies.
  bool result_seen = false;
  // Between two aging checks of the net list; set before Start. Shorter
  // than the default only in tests, and never below kMinNetPushCheckMs.
  unsigned int net_push_check_ms;
  unsigned int enc_level;
  std::string enc_data;       // base64 text
  unsigned int enc_data_len;  // at most 16
  DevFrameInfo dev_frame_info;
  Json::Value log_template;   // last controlled-device log entry
  Json::Value led_color_cfg;  // "bus_led_color_value"; null until loaded
  Json::Value broadcast_msg;  // {"type": "ledcolor_changed", "body": ...}
  kxconn::EVT_LOOP* evt_loop;
  std::shared_ptr<DeviceSdk> device_sdk;
  std::shared_ptr<KvdbLog> kvdb_log;
  std::shared_ptr<NetPush> net_push = std::make_shared<NetPush>();
  kxconn::EVT_TIMER check_dev_timer;
  std::shared_ptr<dkvdb::KvdbClient> kvdb_client;
  KX_Parking_Result_Param_Bus last_result;  // last triggered result as forwarded
  std::shared_ptr<ShellRunner> shell;       // runs the restart and "cmd" command lines
  ExtProtoConst ext_proto;                  // "ext_ttyio_value"; proto also gates the tick
  int ibc_broadcast_period = 0;             // beacon settings loaded at start-up
  int ibc_send_power = 0;
  int ibc_test_power = 0;
  std::shared_ptr<BlueTooth> blue_tooth = std::make_shared<BlueTooth>();
  std::unique_ptr<Rs485ProBuild> rs485_pro_build = std::make_unique<Rs485ProBuild>();
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_BUSINESS_SERVER_H_
