// The Bluetooth beacon module: start-up settings, the name that follows the
// device name, and the beacon rows of the configuration commands.
#include <string.h>

#include "business_server.h"
#include "json_text.h"
#include "kxlogging.h"

namespace businessserver {

namespace {

// Longest name "set_ibc_name" accepts; the device name may use the module's
// full 20 bytes.
constexpr size_t kMaxRequestedName = 15;

// The identity bytes as text: up to the first zero byte, at most 16.
std::string UuidText(const char* uuid) { return std::string(uuid, strnlen(uuid, 16)); }

bool StoreBody(BusinessServer* server, const SettingKey& key, const std::string& text) {
  return server->SetKeyValueAndReplyBuf(key.name, static_cast<unsigned char>(key.len), text.data(),
                                        static_cast<int>(text.size())) != -1;
}

}  // namespace

void BusinessServer::InitIbcCfg() {
  try {
    Json::Value period, power, test_power;
    GetKeyValueAndReplyBuf(keys::kIbcBroper, period);
    ibc_broadcast_period = static_cast<int>(period["time"].asUInt());
    GetKeyValueAndReplyBuf(keys::kIbcPower, power);
    ibc_send_power = power["power"].asInt();
    GetKeyValueAndReplyBuf(keys::kIbcTxPower, test_power);
    ibc_test_power = test_power["power"].asInt();
    UpdateIbcName();
    blue_tooth->SetBroardCastPeriod(ibc_broadcast_period);
    blue_tooth->SetSendPower(ibc_send_power);
    blue_tooth->SetTestPower(ibc_test_power);
  } catch (const Json::Exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
}

void BusinessServer::UpdateIbcName() {
  Json::Value doc;
  // Without a stored name (or while the store does not answer) the module
  // keeps the name it has.
  if (GetKeyValueAndReplyBuf(keys::kDeviceName, doc) <= 0) return;
  try {
    const std::string name = doc["devicename"].asString();
    blue_tooth->SetBluetoothName(name.data(), static_cast<int>(name.size()));
  } catch (const Json::Exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
}

int BusinessServer::SetBlueToothCfg(Json::Value body) {
  int result = 0;
  try {
    if (!body["uuid"].isNull()) {
      // Text shorter than 16 bytes is padded with zero bytes.
      const std::string text = body["uuid"].asString();
      unsigned char uuid[16] = {0};
      memcpy(uuid, text.data(), std::min<size_t>(text.size(), sizeof(uuid)));
      if (blue_tooth->SetUUID(uuid) != 0) result = -1;
    }
    if (!body["major"].isNull() && blue_tooth->SetMajor(body["major"].asUInt() & 0xFFFF) != 0) {
      result = -1;
    }
    if (!body["minor"].isNull() && blue_tooth->SetMinor(body["minor"].asUInt() & 0xFFFF) != 0) {
      result = -1;
    }
  } catch (const Json::Exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
    return -1;
  }
  char uuid[16] = {0};
  unsigned short major = 0, minor = 0;
  int power = 0;
  blue_tooth->GetDeviceInfo(uuid, &major, &minor, &power);
  Json::Value identity;
  identity["uuid"] = UuidText(uuid);
  identity["major"] = major;
  identity["minor"] = minor;
  const std::string text = StyledJson(identity);
  StoreBody(this, keys::kBlueTooth, text);
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << text;
  return result;
}

int BusinessServer::GetBlueToothInfo(Json::Value& out) {
  char uuid[16] = {0};
  unsigned short major = 0, minor = 0;
  int power = 0;
  int result = blue_tooth->GetDeviceInfo(uuid, &major, &minor, &power);
  out["uuid"] = UuidText(uuid);
  out["major"] = major;
  out["minor"] = minor;
  return result;
}

int BusinessServer::OnBeaconConfigCommand(const std::string& type, const Json::Value& body,
                                          const std::string& body_text, Json::Value& reply) {
  bool ok = true;
  if (type == "set_ibc_name") {
    const std::string name = body["name"].asString();
    ok = name.size() <= kMaxRequestedName &&
         blue_tooth->SetBluetoothName(name.data(), static_cast<int>(name.size())) == 0 &&
         StoreBody(this, keys::kIbcName, body_text);
  } else if (type == "set_ibc_broper") {
    ok = blue_tooth->SetBroardCastPeriod(body["time"].asInt()) == 0 &&
         StoreBody(this, keys::kIbcBroper, body_text);
  } else if (type == "set_ibc_pow") {
    ok = blue_tooth->SetSendPower(body["power"].asInt()) == 0 &&
         StoreBody(this, keys::kIbcPower, body_text);
  } else if (type == "set_ibc_txp") {
    ok = blue_tooth->SetTestPower(body["power"].asInt()) == 0 &&
         StoreBody(this, keys::kIbcTxPower, body_text);
  } else if (type == "set_bt") {
    ok = SetBlueToothCfg(body) != -1;
  } else if (type == "get_bt") {
    Json::Value info;
    ok = GetBlueToothInfo(info) == 0;
    reply["body"] = info;
  } else {
    return -1;
  }
  return ok ? 1 : 0;
}

}  // namespace businessserver
