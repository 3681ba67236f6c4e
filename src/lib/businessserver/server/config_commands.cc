#include "config_commands.h"

#include "business_server.h"
#include "json_text.h"
#include "kvdb_log.h"
#include "kxlogging.h"
#include "setting_checks.h"
#include "shell_runner.h"

namespace businessserver {

namespace {

// Longest name "set_ibc_name" accepts; the device name may use the module's
// full 20 bytes.
constexpr size_t kMaxRequestedName = 15;

// Tells the site link that its setting changed; the data is the new document.
constexpr char kSiteCfgChanged[] = "SITE_CFG_CHANGED";

}  // namespace

const ConfigCommands::Row ConfigCommands::kRows[] = {
    {"set_parking_reserve_cfg", &keys::kParkingReserve, Store},
    {"set_parking_color_cfg", &keys::kLedColor, SetParkingColor},
    {"set_ctr_mdl", &keys::kDevCtrlMdl, SetCtrlModel},
    {"set_ttyio_cfg", &keys::kTtyio, SetTtyio},
    {"set_dev_pos", &keys::kDevPos, SetDevPos},
    {"set_ibc_name", &keys::kIbcName, SetIbcName},
    {"set_ibc_conntime", nullptr, Nothing},
    {"set_ibc_broper", &keys::kIbcBroper, SetIbcBroper},
    {"set_ibc_id", nullptr, Nothing},
    {"set_bt", nullptr, SetBt},
    {"set_ibc_pow", &keys::kIbcPower, SetIbcPower},
    {"set_ibc_txp", &keys::kIbcTxPower, SetIbcTxPower},
    {"set_ext_ttyio_cfg", &keys::kExtTtyio, SetExtTtyio},
    {"set_enc_cfg", &keys::kEncCfg, SetEncCfg},
    {"set_rs485pro_cfg", nullptr, SetRs485Pro},
    {"set_site_cfg", &keys::kSiteCfg, SetSiteCfg},
    {"get_parking_reserve_cfg", &keys::kParkingReserve, Read},
    {"get_ext_ttyio_cfg", &keys::kExtTtyio, Read},
    {"get_enc_cfg", &keys::kEncCfg, Read},
    {"get_rs485pro_cfg", &keys::kRs485Pro, Read},
    {"get_site_cfg", &keys::kSiteCfg, Read},
    {"get_ctr_mdl", &keys::kDevCtrlMdl, Read},
    {"get_dev_pos", &keys::kDevPos, Read},
    {"get_ibc_name", &keys::kIbcName, Read},
    {"get_ibc_conntime", &keys::kIbcConnTime, Read},
    {"get_ibc_broper", &keys::kIbcBroper, Read},
    {"get_ibc_id", &keys::kIbcId, Read},
    {"get_ibc_pow", &keys::kIbcPower, Read},
    {"get_ibc_txp", &keys::kIbcTxPower, Read},
    {"get_ibc_mac", nullptr, Nothing},
    {"get_bt", nullptr, GetBt},
    {"reset_ibc", nullptr, Nothing},
    {"get_ttyio_cfg", &keys::kTtyio, Read},
    {"get_parking_color_cfg", &keys::kLedColor, Read},
    {"get_net_status", nullptr, NetStatus},
    {"get_frame_status", nullptr, FrameCounts},
    {"get_latest_ivsresult", nullptr, LatestResult},
    {"quary_controled_log", nullptr, QueryLog},
    {"check_dev", nullptr, CheckDev},
    {"set_dev_led", nullptr, SetDevLed},
    {"cmd", nullptr, RunCommand},
    {"get_device_frame_status", nullptr, DeviceFrameStatus},
};

const ConfigCommands::Row* ConfigCommands::Find(const std::string& type) {
  for (const Row& row : kRows) {
    if (type == row.type) return &row;
  }
  return nullptr;
}

bool ConfigCommands::Run(BusinessServer& s, const _TagDpMsg* msg, Json::Value& request,
                         Json::Value& reply) {
  try {
    reply["type"] = request["type"];
    const std::string type = request["type"].asString();
    // The type and size only: bodies carry keys ("set_enc_cfg") and passwords.
    KX_LOG(KX_LOG_INFO) << "bus receive : " << type << ", " << msg->data_size << " bytes";
    const Json::Value body = request["body"];
    const std::string body_text = StyledJson(body);
    const Row* row = Find(type);
    const Result r = row ? row->fn(s, row->key, Request{body, body_text, msg}, reply) : kNoSuchType;
    if (r == kReplySent) return false;
    if (r == kNoSuchType) s.SetReplyJsonStatus(reply, kStateBadType, kTextBadType);
    if (r == kFailed) s.SetReplyJsonStatus(reply, kStateSetError, kTextSetError);
  } catch (const Json::Exception& e) {
    s.SetReplyJsonStatus(reply, kStateSetError, kTextSetError);
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
  return true;
}

ConfigCommands::Result ConfigCommands::Stored(BusinessServer& s, const SettingKey* key,
                                              const Request& req) {
  return s.StoreSetting(*key, req.body_text) ? kDone : kFailed;
}

ConfigCommands::Result ConfigCommands::Store(BusinessServer& s, const SettingKey* key,
                                             const Request& req, Json::Value&) {
  return Stored(s, key, req);
}

// A store that does not answer gives 404 "set error", never the default.
ConfigCommands::Result ConfigCommands::Read(BusinessServer& s, const SettingKey* key,
                                            const Request&, Json::Value& reply) {
  Json::Value doc;
  if (s.ReadSetting(*key, doc) < 0) return kFailed;
  reply["body"] = doc;
  return kDone;
}

ConfigCommands::Result ConfigCommands::Nothing(BusinessServer&, const SettingKey*, const Request&,
                                               Json::Value&) {
  return kDone;
}

// A document the LED logic could not evaluate is refused before it is
// stored: once stored it would keep failing, also after a restart.
ConfigCommands::Result ConfigCommands::SetParkingColor(BusinessServer& s, const SettingKey* key,
                                                       const Request& req, Json::Value&) {
  if (!ColorDocumentKindsValid(req.body)) {
    KX_LOG(KX_LOG_ERROR) << "set_parking_color_cfg refused: a colour member is not an integer";
    return kFailed;
  }
  const Result stored = Stored(s, key, req);
  s.InitLedColorCfg();
  return stored;
}

ConfigCommands::Result ConfigCommands::SetCtrlModel(BusinessServer& s, const SettingKey* key,
                                                    const Request& req, Json::Value&) {
  const unsigned int model = req.body["model"].asUInt();
  if (model > 1) return kFailed;
  s.ctrl_model_ = model;
  const Result stored = Stored(s, key, req);
  s.SetCurLedColor();
  return stored;
}

ConfigCommands::Result ConfigCommands::SetEncCfg(BusinessServer& s, const SettingKey* key,
                                                 const Request& req, Json::Value&) {
  const Result stored = Stored(s, key, req);
  s.InitEncCfg();
  return stored;
}

// A document the site link could not use is refused before it is stored;
// a stored one is announced, so the link reconnects without a restart.
ConfigCommands::Result ConfigCommands::SetSiteCfg(BusinessServer& s, const SettingKey* key,
                                                  const Request& req, Json::Value&) {
  if (!SiteConfigValid(req.body)) {
    KX_LOG(KX_LOG_ERROR) << "set_site_cfg refused: enable 0/1, host, port 1-65535 required";
    return kFailed;
  }
  const Result stored = Stored(s, key, req);
  if (stored == kDone) s.bus_.Send(kSiteCfgChanged, req.body_text.data(), req.body_text.size());
  return stored;
}

ConfigCommands::Result ConfigCommands::SetTtyio(BusinessServer& s, const SettingKey* key,
                                                const Request& req, Json::Value&) {
  const Result stored = Stored(s, key, req);
  s.SetTtyioParity();
  return stored;
}

// The space addresses may have changed, and with them the own entry's frames.
ConfigCommands::Result ConfigCommands::SetExtTtyio(BusinessServer& s, const SettingKey* key,
                                                   const Request& req, Json::Value&) {
  const Result stored = Stored(s, key, req);
  s.InitExtProtoConst();
  s.PushNetStatus(s.dev_frame_info_, Json::Value());
  return stored;
}

ConfigCommands::Result ConfigCommands::SetRs485Pro(BusinessServer& s, const SettingKey*,
                                                   const Request& req, Json::Value&) {
  return s.SetRs485Cfg(req.body_text) ? kDone : kFailed;
}

ConfigCommands::Result ConfigCommands::SetIbcName(BusinessServer& s, const SettingKey* key,
                                                  const Request& req, Json::Value&) {
  const std::string name = req.body["name"].asString();
  if (name.size() > kMaxRequestedName ||
      s.blue_tooth_->SetBluetoothName(name.data(), static_cast<int>(name.size())) != 0) {
    return kFailed;
  }
  return Stored(s, key, req);
}

ConfigCommands::Result ConfigCommands::SetIbcBroper(BusinessServer& s, const SettingKey* key,
                                                    const Request& req, Json::Value&) {
  if (s.blue_tooth_->SetBroardCastPeriod(req.body["time"].asInt()) != 0) return kFailed;
  return Stored(s, key, req);
}

ConfigCommands::Result ConfigCommands::SetIbcPower(BusinessServer& s, const SettingKey* key,
                                                   const Request& req, Json::Value&) {
  if (s.blue_tooth_->SetSendPower(req.body["power"].asInt()) != 0) return kFailed;
  return Stored(s, key, req);
}

ConfigCommands::Result ConfigCommands::SetIbcTxPower(BusinessServer& s, const SettingKey* key,
                                                     const Request& req, Json::Value&) {
  if (s.blue_tooth_->SetTestPower(req.body["power"].asInt()) != 0) return kFailed;
  return Stored(s, key, req);
}

ConfigCommands::Result ConfigCommands::SetBt(BusinessServer& s, const SettingKey*,
                                             const Request& req, Json::Value&) {
  return s.SetBlueToothCfg(req.body) != -1 ? kDone : kFailed;
}

// The identity read is answered also when the module failed (then with 404).
ConfigCommands::Result ConfigCommands::GetBt(BusinessServer& s, const SettingKey*, const Request&,
                                             Json::Value& reply) {
  Json::Value info;
  const bool ok = s.GetBlueToothInfo(info) == 0;
  reply["body"] = info;
  return ok ? kDone : kFailed;
}

ConfigCommands::Result ConfigCommands::NetStatus(BusinessServer& s, const SettingKey*,
                                                 const Request&, Json::Value& reply) {
  Json::Value status;
  GetFrameInfoJs(&s.net_push_->sums(), status);
  reply["body"] = status;
  return kDone;
}

ConfigCommands::Result ConfigCommands::FrameCounts(BusinessServer& s, const SettingKey*,
                                                   const Request&, Json::Value& reply) {
  reply["body"]["totle"] = s.net_push_->sums().totle;
  reply["body"]["free"] = s.net_push_->sums().free;
  return kDone;
}

// A position outside the groups would take the device's own entry out of
// the net list; it is refused and the current one stays.
ConfigCommands::Result ConfigCommands::SetDevPos(BusinessServer& s, const SettingKey* key,
                                                 const Request& req, Json::Value&) {
  if (!DevicePositionValid(req.body)) {
    KX_LOG(KX_LOG_ERROR) << "set_dev_pos refused: pos must be 0-3";
    return kFailed;
  }
  const Result stored = Stored(s, key, req);
  s.InitDevPos();
  s.PushNetStatus(s.dev_frame_info_, Json::Value());
  return stored;
}

// The answer is the binary record as forwarded, not JSON.
ConfigCommands::Result ConfigCommands::LatestResult(BusinessServer& s, const SettingKey*,
                                                    const Request& req, Json::Value&) {
  s.bus_.Reply(*req.msg, reinterpret_cast<const char*>(&s.last_result_), sizeof s.last_result_);
  return kReplySent;
}

ConfigCommands::Result ConfigCommands::QueryLog(BusinessServer& s, const SettingKey*,
                                                const Request&, Json::Value& reply) {
  reply["body"] = s.kvdb_log_->QuaryKvdbLog();
  return kDone;
}

ConfigCommands::Result ConfigCommands::CheckDev(BusinessServer& s, const SettingKey*,
                                                const Request& req, Json::Value&) {
  s.StartCheckDev(req.body);
  return kDone;
}

ConfigCommands::Result ConfigCommands::SetDevLed(BusinessServer& s, const SettingKey*,
                                                 const Request& req, Json::Value&) {
  if (s.ctrl_model_ == 0) return kFailed;
  s.SetDevLed(req.body);
  return kDone;
}

// Running the command line is this request's job: it reaches the bus only
// from processes of the camera and from logged-in web clients (the web
// server refuses it on its open paths).
ConfigCommands::Result ConfigCommands::RunCommand(BusinessServer& s, const SettingKey*,
                                                  const Request& req, Json::Value&) {
  s.shell_->Run(req.body["cmdline"].asString());
  return kDone;
}

ConfigCommands::Result ConfigCommands::DeviceFrameStatus(BusinessServer& s, const SettingKey*,
                                                         const Request&, Json::Value& reply) {
  reply["body"]["frame_status"] = s.frame_status_;
  reply["body"]["led_color"] = s.cur_led_color_;
  return kDone;
}

}  // namespace businessserver
