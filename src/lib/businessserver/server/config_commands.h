// The "BUS_REQUEST_MESSAGE" command table: one row per request type, one
// function per row, one lookup. A row names the setting it stores or reads,
// if any. Internal to the business server (a friend of it).
#ifndef BUSINESSSERVER_SERVER_CONFIG_COMMANDS_H_
#define BUSINESSSERVER_SERVER_CONFIG_COMMANDS_H_

#include <json/json.h>

#include <string>

#include "dpclient.h"
#include "setting_keys.h"

namespace businessserver {

class BusinessServer;

class ConfigCommands {
 public:
  // Runs the row of the parsed `request`'s type, filling `reply` (which
  // holds 200 "All done" on entry). False when the row has already answered
  // the request itself.
  static bool Run(BusinessServer& s, const _TagDpMsg* msg, Json::Value& request,
                  Json::Value& reply);

 private:
  // What a row's function returns.
  enum Result {
    kDone,
    kFailed,      // reply 404 "set error"
    kNoSuchType,  // reply 403 "error type"
    kReplySent,   // the row answered the request itself
  };
  struct Request {
    const Json::Value& body;
    const std::string& body_text;  // the body in styled form, as stored
    const _TagDpMsg* msg;
  };
  typedef Result (*Fn)(BusinessServer& s, const SettingKey* key, const Request& req,
                       Json::Value& reply);
  struct Row {
    const char* type;
    const SettingKey* key;  // the setting the row stores or reads, if any
    Fn fn;
  };

  static const Row kRows[];
  static const Row* Find(const std::string& type);
  static Result Stored(BusinessServer& s, const SettingKey* key, const Request& req);

  // Settings stored as they come, and read back (or their defaults).
  static Result Store(BusinessServer& s, const SettingKey* key, const Request& req, Json::Value&);
  static Result Read(BusinessServer& s, const SettingKey* key, const Request&, Json::Value& reply);
  static Result Nothing(BusinessServer&, const SettingKey*, const Request&, Json::Value&);
  // Settings applied as they are stored.
  static Result SetParkingColor(BusinessServer& s, const SettingKey* key, const Request& req,
                                Json::Value&);
  static Result SetCtrlModel(BusinessServer& s, const SettingKey* key, const Request& req,
                             Json::Value&);
  static Result SetEncCfg(BusinessServer& s, const SettingKey* key, const Request& req,
                          Json::Value&);
  static Result SetSiteCfg(BusinessServer& s, const SettingKey* key, const Request& req,
                           Json::Value&);
  // The RS-485 line, the fixed protocols and the frame layout.
  static Result SetTtyio(BusinessServer& s, const SettingKey* key, const Request& req,
                         Json::Value&);
  static Result SetExtTtyio(BusinessServer& s, const SettingKey* key, const Request& req,
                            Json::Value&);
  static Result SetRs485Pro(BusinessServer& s, const SettingKey*, const Request& req, Json::Value&);
  // The beacon module: the command first, stored only when it succeeded.
  static Result SetIbcName(BusinessServer& s, const SettingKey* key, const Request& req,
                           Json::Value&);
  static Result SetIbcBroper(BusinessServer& s, const SettingKey* key, const Request& req,
                             Json::Value&);
  static Result SetIbcPower(BusinessServer& s, const SettingKey* key, const Request& req,
                            Json::Value&);
  static Result SetIbcTxPower(BusinessServer& s, const SettingKey* key, const Request& req,
                              Json::Value&);
  static Result SetBt(BusinessServer& s, const SettingKey*, const Request& req, Json::Value&);
  static Result GetBt(BusinessServer& s, const SettingKey*, const Request&, Json::Value& reply);
  // The frame counts across cameras and the device's position group.
  static Result NetStatus(BusinessServer& s, const SettingKey*, const Request&, Json::Value& reply);
  static Result FrameCounts(BusinessServer& s, const SettingKey*, const Request&,
                            Json::Value& reply);
  static Result SetDevPos(BusinessServer& s, const SettingKey* key, const Request& req,
                          Json::Value&);
  // Results, the log, the LED and the device.
  static Result LatestResult(BusinessServer& s, const SettingKey*, const Request& req,
                             Json::Value&);
  static Result QueryLog(BusinessServer& s, const SettingKey*, const Request&, Json::Value& reply);
  static Result CheckDev(BusinessServer& s, const SettingKey*, const Request& req, Json::Value&);
  static Result SetDevLed(BusinessServer& s, const SettingKey*, const Request& req, Json::Value&);
  static Result RunCommand(BusinessServer& s, const SettingKey*, const Request& req, Json::Value&);
  static Result DeviceFrameStatus(BusinessServer& s, const SettingKey*, const Request&,
                                  Json::Value& reply);
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_CONFIG_COMMANDS_H_
