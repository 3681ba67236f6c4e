// The Bluetooth beacon module: start-up settings, the name that follows the
// device name, and the identity commands.
#include <string.h>

#include "business_server.h"
#include "json_text.h"
#include "kxlogging.h"

namespace businessserver {

namespace {

// The identity bytes as text: up to the first zero byte, at most 16.
std::string UuidText(const char* uuid) { return std::string(uuid, strnlen(uuid, 16)); }

}  // namespace

void BusinessServer::InitIbcCfg() {
  try {
    Json::Value period, power, test_power;
    ReadSetting(keys::kIbcBroper, period);
    ibc_broadcast_period_ = static_cast<int>(period["time"].asUInt());
    ReadSetting(keys::kIbcPower, power);
    ibc_send_power_ = power["power"].asInt();
    ReadSetting(keys::kIbcTxPower, test_power);
    ibc_test_power_ = test_power["power"].asInt();
    UpdateIbcName();
    blue_tooth_->SetBroardCastPeriod(ibc_broadcast_period_);
    blue_tooth_->SetSendPower(ibc_send_power_);
    blue_tooth_->SetTestPower(ibc_test_power_);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::UpdateIbcName() {
  Json::Value doc;
  // Without a stored name (or while the store does not answer) the module
  // keeps the name it has.
  if (ReadSetting(keys::kDeviceName, doc) <= 0) return;
  try {
    const std::string name = doc["devicename"].asString();
    blue_tooth_->SetBluetoothName(name.data(), static_cast<int>(name.size()));
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

int BusinessServer::SetBlueToothCfg(const Json::Value& body) {
  int result = 0;
  try {
    if (!body["uuid"].isNull()) {
      // Text shorter than 16 bytes is padded with zero bytes.
      const std::string text = body["uuid"].asString();
      unsigned char uuid[16] = {0};
      memcpy(uuid, text.data(), std::min<size_t>(text.size(), sizeof(uuid)));
      if (blue_tooth_->SetUUID(uuid) != 0) result = -1;
    }
    if (!body["major"].isNull() && blue_tooth_->SetMajor(body["major"].asUInt() & 0xFFFF) != 0) {
      result = -1;
    }
    if (!body["minor"].isNull() && blue_tooth_->SetMinor(body["minor"].asUInt() & 0xFFFF) != 0) {
      result = -1;
    }
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    return -1;
  }
  char uuid[16] = {0};
  unsigned short major = 0, minor = 0;
  int power = 0;
  blue_tooth_->GetDeviceInfo(uuid, &major, &minor, &power);
  Json::Value identity;
  identity["uuid"] = UuidText(uuid);
  identity["major"] = major;
  identity["minor"] = minor;
  const std::string text = StyledJson(identity);
  StoreSetting(keys::kBlueTooth, text);
  KX_LOG(KX_LOG_INFO) << "beacon identity stored, " << text.size() << " bytes";
  return result;
}

int BusinessServer::GetBlueToothInfo(Json::Value& out) {
  char uuid[16] = {0};
  unsigned short major = 0, minor = 0;
  int power = 0;
  int result = blue_tooth_->GetDeviceInfo(uuid, &major, &minor, &power);
  out["uuid"] = UuidText(uuid);
  out["major"] = major;
  out["minor"] = minor;
  return result;
}

}  // namespace businessserver
