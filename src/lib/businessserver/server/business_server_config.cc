// "BUS_REQUEST_MESSAGE": the configuration commands, and the settings reader
// that falls back to the built-in default documents.
#include <string.h>

#include "business_server.h"
#include "json_text.h"
#include "kvdb.h"
#include "kvdb_client.h"
#include "kvdb_log.h"
#include "kxlogging.h"
#include "setting_checks.h"
#include "shell_runner.h"

namespace businessserver {

namespace {

struct ConfigRequest {
  const std::string& type;
  const Json::Value& body;
  const std::string& body_text;
  const _TagDpMsg* msg;
};

// What a command row returns.
enum RowResult {
  kRowDone,
  kRowFailed,      // reply 404 "set error"
  kRowNoSuchType,  // reply 403 "error type"
  kRowReplySent,   // the row answered the request itself
};

typedef RowResult (*RowFn)(BusinessServer& s, const SettingKey* key, const ConfigRequest& req,
                           Json::Value& reply);

struct ConfigCommand {
  const char* type;
  const SettingKey* key;  // the setting the row stores or reads, if any
  RowFn fn;
};

std::string KeyText(const char* key, int key_len) {
  return std::string(key, strnlen(key, key_len > 0 ? key_len : 0));
}

bool StoreBody(BusinessServer& s, const SettingKey* key, const ConfigRequest& req) {
  return s.SetKeyValueAndReplyBuf(key->name, static_cast<unsigned char>(key->len),
                                  req.body_text.data(),
                                  static_cast<int>(req.body_text.size())) != -1;
}

RowResult Store(BusinessServer& s, const SettingKey* key, const ConfigRequest& req, Json::Value&) {
  return StoreBody(s, key, req) ? kRowDone : kRowFailed;
}

// A store that does not answer gives 404 "set error", never the default.
RowResult Read(BusinessServer& s, const SettingKey* key, const ConfigRequest&, Json::Value& reply) {
  Json::Value doc;
  if (s.GetKeyValueAndReplyBuf(*key, doc) < 0) return kRowFailed;
  reply["body"] = doc;
  return kRowDone;
}

RowResult Nothing(BusinessServer&, const SettingKey*, const ConfigRequest&, Json::Value&) {
  return kRowDone;
}

RowResult FromHandlerResult(int result) {
  if (result < 0) return kRowNoSuchType;
  return result == 0 ? kRowFailed : kRowDone;
}

// The RS-485 line, frame layout and fixed-protocol settings.
RowResult Serial(BusinessServer& s, const SettingKey*, const ConfigRequest& req,
                 Json::Value& reply) {
  return FromHandlerResult(s.OnSerialConfigCommand(req.type, req.body, req.body_text, reply));
}

// The frame counts across cameras and the device's position group.
RowResult NetCounts(BusinessServer& s, const SettingKey*, const ConfigRequest& req,
                    Json::Value& reply) {
  return FromHandlerResult(s.OnNetPushConfigCommand(req.type, req.body, req.body_text, reply));
}

// The rows that talk to the beacon module.
RowResult Beacon(BusinessServer& s, const SettingKey*, const ConfigRequest& req,
                 Json::Value& reply) {
  return FromHandlerResult(s.OnBeaconConfigCommand(req.type, req.body, req.body_text, reply));
}

// A document the LED logic could not evaluate is refused before it is
// stored: once stored it would keep failing, also after a restart.
RowResult SetParkingColor(BusinessServer& s, const SettingKey* key, const ConfigRequest& req,
                          Json::Value&) {
  if (!ColorDocumentKindsValid(req.body)) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
        << "set_parking_color_cfg refused: a colour member is not an integer";
    return kRowFailed;
  }
  bool stored = StoreBody(s, key, req);
  s.InitLedColorCfg();
  return stored ? kRowDone : kRowFailed;
}

RowResult SetCtrlModel(BusinessServer& s, const SettingKey* key, const ConfigRequest& req,
                       Json::Value&) {
  unsigned int model = req.body["model"].asUInt();
  if (model > 1) return kRowFailed;
  s.ctrl_model = model;
  bool stored = StoreBody(s, key, req);
  s.SetCurLedColor();
  return stored ? kRowDone : kRowFailed;
}

RowResult SetEncCfg(BusinessServer& s, const SettingKey* key, const ConfigRequest& req,
                    Json::Value&) {
  bool stored = StoreBody(s, key, req);
  s.InitEncCfg();
  return stored ? kRowDone : kRowFailed;
}

RowResult LatestResult(BusinessServer& s, const SettingKey*, const ConfigRequest& req,
                       Json::Value&) {
  DpClient_SendDpReply(req.msg->name, 0, req.msg->id, reinterpret_cast<const char*>(&s.last_result),
                       static_cast<int>(sizeof s.last_result));
  return kRowReplySent;
}

RowResult QueryLog(BusinessServer& s, const SettingKey*, const ConfigRequest&, Json::Value& reply) {
  reply["body"] = s.kvdb_log->QuaryKvdbLog();
  return kRowDone;
}

RowResult CheckDev(BusinessServer& s, const SettingKey*, const ConfigRequest& req, Json::Value&) {
  s.StartCheckDev(req.body);
  return kRowDone;
}

RowResult SetDevLed(BusinessServer& s, const SettingKey*, const ConfigRequest& req, Json::Value&) {
  if (s.ctrl_model == 0) return kRowFailed;
  s.SetDevLed(req.body);
  return kRowDone;
}

RowResult RunCommand(BusinessServer& s, const SettingKey*, const ConfigRequest& req, Json::Value&) {
  // Running the command line is this request's job: it reaches the bus only
  // from processes of the camera and from logged-in web clients (the web
  // server refuses it on its open paths).
  s.shell->Run(req.body["cmdline"].asString());
  return kRowDone;
}

RowResult FrameStatus(BusinessServer& s, const SettingKey*, const ConfigRequest&,
                      Json::Value& reply) {
  reply["body"]["frame_status"] = s.frame_status;
  reply["body"]["led_color"] = s.cur_led_color;
  return kRowDone;
}

const ConfigCommand kCommands[] = {
    {"set_parking_reserve_cfg", &keys::kParkingReserve, Store},
    {"set_parking_color_cfg", &keys::kLedColor, SetParkingColor},
    {"set_ctr_mdl", &keys::kDevCtrlMdl, SetCtrlModel},
    {"set_ttyio_cfg", nullptr, Serial},
    {"set_dev_pos", &keys::kDevPos, NetCounts},
    {"set_ibc_name", nullptr, Beacon},
    {"set_ibc_conntime", nullptr, Nothing},
    {"set_ibc_broper", nullptr, Beacon},
    {"set_ibc_id", nullptr, Nothing},
    {"set_bt", nullptr, Beacon},
    {"set_ibc_pow", nullptr, Beacon},
    {"set_ibc_txp", nullptr, Beacon},
    {"set_ext_ttyio_cfg", nullptr, Serial},
    {"set_enc_cfg", &keys::kEncCfg, SetEncCfg},
    {"set_rs485pro_cfg", nullptr, Serial},
    {"get_parking_reserve_cfg", &keys::kParkingReserve, Read},
    {"get_ext_ttyio_cfg", &keys::kExtTtyio, Read},
    {"get_enc_cfg", &keys::kEncCfg, Read},
    {"get_rs485pro_cfg", &keys::kRs485Pro, Read},
    {"get_ctr_mdl", &keys::kDevCtrlMdl, Read},
    {"get_dev_pos", &keys::kDevPos, Read},
    {"get_ibc_name", &keys::kIbcName, Read},
    {"get_ibc_conntime", &keys::kIbcConnTime, Read},
    {"get_ibc_broper", &keys::kIbcBroper, Read},
    {"get_ibc_id", &keys::kIbcId, Read},
    {"get_ibc_pow", &keys::kIbcPower, Read},
    {"get_ibc_txp", &keys::kIbcTxPower, Read},
    {"get_ibc_mac", nullptr, Nothing},
    {"get_bt", nullptr, Beacon},
    {"reset_ibc", nullptr, Nothing},
    {"get_ttyio_cfg", &keys::kTtyio, Read},
    {"get_parking_color_cfg", &keys::kLedColor, Read},
    {"get_net_status", nullptr, NetCounts},
    {"get_frame_status", nullptr, NetCounts},
    {"get_latest_ivsresult", nullptr, LatestResult},
    {"quary_controled_log", nullptr, QueryLog},
    {"check_dev", nullptr, CheckDev},
    {"set_dev_led", nullptr, SetDevLed},
    {"cmd", nullptr, RunCommand},
    {"get_device_frame_status", nullptr, FrameStatus},
};

const ConfigCommand* FindCommand(const std::string& type) {
  for (const ConfigCommand& c : kCommands) {
    if (type == c.type) return &c;
  }
  return nullptr;
}

// Runs the row of the request's type. Returns false when the row has already
// answered the request.
bool RunConfigRequest(BusinessServer& s, const _TagDpMsg* msg, Json::Value& request,
                      Json::Value& reply) {
  try {
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "bus receive : " << StyledJson(request);
    reply["type"] = request["type"];
    std::string type = request["type"].asString();
    Json::Value body = request["body"];
    std::string body_text = StyledJson(body);
    const ConfigCommand* cmd = FindCommand(type);
    RowResult r = cmd ? cmd->fn(s, cmd->key, ConfigRequest{type, body, body_text, msg}, reply)
                      : kRowNoSuchType;
    if (r == kRowReplySent) return false;
    if (r == kRowNoSuchType) s.SetReplyJsonStatus(reply, kStateBadType, kTextBadType);
    if (r == kRowFailed) s.SetReplyJsonStatus(reply, kStateSetError, kTextSetError);
  } catch (const Json::Exception& e) {
    s.SetReplyJsonStatus(reply, kStateSetError, kTextSetError);
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
  return true;
}

}  // namespace

void BusinessServer::OnConfigControl(const _TagDpMsg* msg) {
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "OnConfigControl " << msg->name << " start";
  Json::Value reply;
  SetReplyJsonStatus(reply, kStateOk, kTextOk);
  Json::Value request;
  if (CheckReqMsg(reply, request, msg) == 0 && !RunConfigRequest(*this, msg, request, reply)) {
    return;
  }
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "SendDpReply : " << msg->name;
  SendJsonReply(msg, reply);
}

int BusinessServer::GetKeyValueAndReplyBuf(const SettingKey& key, Json::Value& value) {
  return GetKeyValueAndReplyBuf(key.name, key.len, value, key.default_no);
}

int BusinessServer::GetKeyValueAndReplyBuf(const char* key, int key_len, Json::Value& value,
                                           int default_no) {
  std::string text;
  Json::Value stored;
  int found = kvdb_client->Lookup(key, static_cast<unsigned short>(key_len), &text, true);
  if (found > 0 && ParseJson(text.data(), text.size(), &stored)) {
    value = stored;
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0)
        << "Read key form kvdb " << KeyText(key, key_len);
    return 1;
  }
  if (found < 0) {
    // The store did not answer: the key may well hold the user's setting, so
    // the default is neither written nor reported as the stored value.
    ++store_read_failures;
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
        << "kvdb read failed: " << KeyText(key, key_len);
    size_t len = 0;
    const char* doc = DefaultDocument(default_no, &len);
    Json::Value parsed;
    if (doc != nullptr && ParseJson(doc, len, &parsed)) value = parsed;
    return -1;
  }
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "switch";
  size_t len = 0;
  const char* doc = DefaultDocument(default_no, &len);
  if (doc == nullptr) return 0;
  Json::Value parsed;
  if (!ParseJson(doc, len, &parsed)) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
        << "Default Cfg is Error Json : " << KeyText(key, key_len);
    return 0;
  }
  value = parsed;
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "GetKvdb End";
  return kvdb_client->SetKey(key, static_cast<unsigned short>(key_len), doc,
                             static_cast<unsigned int>(len));
}

int BusinessServer::SetKeyValueAndReplyBuf(const char* key, unsigned char key_len, const char* text,
                                           int text_len) {
  return Kvdb_SetKey(key, key_len, text, text_len);
}

}  // namespace businessserver
