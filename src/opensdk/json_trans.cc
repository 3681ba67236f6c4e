#include "json_trans.h"

#include <json/reader.h>
#include <json/writer.h>
#include <string.h>

#include <exception>

#include "base64.h"
#include "styled_json.h"

namespace opensdk {
namespace {

// Parses length bytes of text as one JSON document; false for null text, a
// negative length or text that is not JSON.
bool ParseText(const char* text, int length, Json::Value* root) {
  if (text == nullptr || length < 0) return false;
  try {
    Json::Reader reader;
    return reader.parse(text, text + length, *root, false);
  } catch (const std::exception&) {
    return false;  // the reader throws on nesting deeper than it allows
  }
}

// The bus's JSON form: members sorted, three-blank indentation, final line feed.
std::string Styled(const Json::Value& value) { return jsontext::StyledJson(value); }

// A member that must be present (and not null); throws like jsoncpp when
// `obj` is not an object.
const Json::Value* Member(const Json::Value& obj, const char* key) {
  const Json::Value* v = obj.find(key, key + strlen(key));
  return (v != nullptr && !v->isNull()) ? v : nullptr;
}

bool ReadInt(const Json::Value& obj, const char* key, int* out) {
  const Json::Value* v = Member(obj, key);
  if (v == nullptr) return false;
  *out = v->asInt();  // a member of the wrong kind throws
  return true;
}

// Reads body "model" of a reply of `type` answered with state 200.
int ParseModelReply(const char* text, int length, const char* type, int* model) {
  Json::Value root;
  if (model == nullptr || !ParseText(text, length, &root)) return -1;
  try {
    const Json::Value* t = Member(root, "type");
    const Json::Value* state = Member(root, "state");
    if (t == nullptr || !t->isString() || state == nullptr) return -1;
    if (t->asString() != type || state->asInt() != 200) return -1;
    const Json::Value* body = Member(root, "body");
    int value = 0;
    if (body == nullptr || !ReadInt(*body, "model", &value)) return -1;
    *model = value;
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

std::string Request(const char* type, const Json::Value& body) {
  Json::Value root(Json::objectValue);
  root["type"] = type;
  root["body"] = body;
  return Styled(root);
}

}  // namespace

std::string JsonTrans::BuildRs485Cfg(int baud, int check, int data, int stop) const {
  Json::Value body(Json::objectValue);
  body["ttyionum"] = kRs485Port;
  body["baudrate"] = baud;
  body["checkbit"] = check;
  body["databit"] = data;
  body["stopbit"] = stop;
  return Request("set_ttyio_cfg", body);
}

std::string JsonTrans::BuildWriteDataToRs485(const unsigned char* bytes, unsigned length) const {
  std::string encoded;
  kxbase::Base64::EncodeFromArray(bytes, length, &encoded);
  Json::Value body(Json::objectValue);
  body["ttyionum"] = kRs485Port;
  body["source"] = "Baylink";
  body["data"] = encoded;
  body["data_len"] = Json::UInt(length);
  return Request("send_ttyio_data", body);
}

std::string JsonTrans::BuildNetworkParam(const char* ip, const char* mask, const char* gateway,
                                         const char* dns) const {
  Json::Value body(Json::objectValue);
  if (ip != nullptr) body["deviceip"] = ip;
  if (mask != nullptr) body["netmask"] = mask;
  if (gateway != nullptr) body["gateway"] = gateway;
  if (dns != nullptr) body["dnsserver"] = dns;
  return Request("set_device_net", body);
}

std::string JsonTrans::BuildRebootCmd() const {
  Json::Value body(Json::objectValue);
  body["cmdline"] = "reboot";
  return Request("cmd", body);
}

std::string JsonTrans::BuildDevTimeJson(const KX_TM* t) const {
  Json::Value time(Json::objectValue);
  time["d_year"] = static_cast<int>(t->year);
  time["d_mon"] = static_cast<int>(t->month);
  time["d_day"] = static_cast<int>(t->day);
  time["d_hour"] = static_cast<int>(t->hour);
  time["d_min"] = static_cast<int>(t->minute);
  time["d_sec"] = static_cast<int>(t->second);
  Json::Value body(Json::objectValue);
  body["devicetime"] = time;
  return Request("set_device_time", body);
}

std::string JsonTrans::BuildForseTrigger() const {
  return BuildGetJsonByType("avs_parking_trigger");
}

std::string JsonTrans::BuildHaltSerialOutput(int halt) const {
  Json::Value body(Json::objectValue);
  body["halt"] = halt;
  return Request("set_ttyio_halt", body);
}

std::string JsonTrans::BuildGetJsonByType(const std::string& type) const {
  Json::Value root(Json::objectValue);
  root["type"] = type;
  return Styled(root);
}

std::string JsonTrans::BuildLedStatus(LED_INDEX led) const {
  Json::Value body(Json::objectValue);
  body["led"] = static_cast<int>(led);
  return Request("set_dev_led", body);
}

std::string JsonTrans::BuildSetCtrlMdl(int model) const {
  Json::Value body(Json::objectValue);
  body["model"] = model;
  return Request("set_ctr_mdl", body);
}

std::string JsonTrans::BuildSetRecDis(int model) const {
  Json::Value body(Json::objectValue);
  body["model"] = model;
  return Request("set_rec_dis", body);
}

int JsonTrans::JudgeJsonRet(const char* text, int length) const {
  if (text == nullptr || length == 0) return -1;
  if (length == 4) {
    int32_t status;
    memcpy(&status, text, sizeof status);
    return status == 0 ? 0 : -1;
  }
  Json::Value root;
  if (!ParseText(text, length, &root)) return -1;
  try {
    const Json::Value* state = Member(root, "state");
    return (state != nullptr && state->asInt() == 200) ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

int JsonTrans::GetRepBody(const char* text, int length, Json::Value* body) const {
  Json::Value root;
  if (body == nullptr || !ParseText(text, length, &root)) return -1;
  try {
    const Json::Value* b = root.find("body", "body" + 4);
    if (b == nullptr) return -1;
    *body = *b;
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int JsonTrans::ParseRs485CfgToInt(const char* text, int length, int* baud, int* check, int* data,
                                  int* stop) const {
  if (!baud || !check || !data || !stop) return -1;
  Json::Value body;
  if (GetRepBody(text, length, &body) != 0) return -1;
  int v[4];
  try {
    if (!ReadInt(body, "baudrate", &v[0]) || !ReadInt(body, "checkbit", &v[1]) ||
        !ReadInt(body, "databit", &v[2]) || !ReadInt(body, "stopbit", &v[3])) {
      return -1;
    }
  } catch (const std::exception&) {
    return -1;
  }
  *baud = v[0];
  *check = v[1];
  *data = v[2];
  *stop = v[3];
  return 0;
}

int JsonTrans::ParseNetCfgToIpStr(const char* text, int length, char* ip) const {
  Json::Value body;
  if (GetRepBody(text, length, &body) != 0 || ip == nullptr) return -1;
  try {
    const Json::Value* v = Member(body, "deviceip");
    if (v == nullptr || !v->isString()) return -1;
    std::string addr = v->asString();
    if (addr.size() > kMaxIpLength) return -1;
    memcpy(ip, addr.c_str(), addr.size() + 1);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int JsonTrans::ParseCtrlMdlToInt(const char* text, int length, int* model) const {
  return ParseModelReply(text, length, "get_ctr_mdl", model);
}

int JsonTrans::ParseRecDisToInt(const char* text, int length, int* model) const {
  return ParseModelReply(text, length, "get_rec_dis", model);
}

int JsonTrans::ParseTtyioDataToStr(const char* text, int length, std::string* bytes,
                                   int* count) const {
  Json::Value root;
  if (bytes == nullptr || count == nullptr || !ParseText(text, length, &root)) return -1;
  try {
    const Json::Value* t = Member(root, "type");
    if (t == nullptr || !t->isString() || t->asString() != "ttyio_data_bro") return -1;
    const Json::Value* body = Member(root, "body");
    if (body == nullptr) return -1;
    const Json::Value* data = Member(*body, "data");
    int n = 0;
    if (data == nullptr || !data->isString() || !ReadInt(*body, "data_len", &n)) return -1;
    std::string encoded = data->asString();
    std::string decoded;
    if (!kxbase::Base64::DecodeFromArray(encoded.data(), encoded.size(), kxbase::Base64::kStrict,
                                         &decoded, nullptr)) {
      return -1;
    }
    bytes->swap(decoded);
    *count = n;
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace opensdk
