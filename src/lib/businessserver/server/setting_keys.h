// Keys of the business server's settings in the key-value store and their
// built-in default documents.
//
// A key is its bytes and its length: some keys are passed with their
// terminating NUL counted and some without, and the two forms name different
// keys. Every key therefore keeps the one length given here.
#ifndef BUSINESSSERVER_SERVER_SETTING_KEYS_H_
#define BUSINESSSERVER_SERVER_SETTING_KEYS_H_

#include <stddef.h>

#include <string_view>

namespace businessserver {

// Number of default documents; a `default_no` at or above it means "none".
constexpr int kDefaultDocumentCount = 17;
constexpr int kNoDefault = kDefaultDocumentCount;

struct SettingKey {
  const char* name;
  int len;         // bytes passed to the store, NUL included where it counts
  int default_no;  // default document, or kNoDefault

  // The key's bytes as the store takes them.
  std::string_view view() const { return std::string_view(name, static_cast<size_t>(len)); }
};

namespace keys {
extern const SettingKey kParkingReserve;  // "bus_parking_reserve_cfg_value"
extern const SettingKey kLedColor;        // "bus_led_color_value"
extern const SettingKey kTtyio;           // "device_ttyio_value"
extern const SettingKey kExtTtyio;        // "ext_ttyio_value"
extern const SettingKey kIbcName;         // "ibc_name_value"
extern const SettingKey kIbcConnTime;     // "ibc_conntime_value"
extern const SettingKey kIbcBroper;       // "ibc_broper_value"
extern const SettingKey kIbcId;           // "ibc_idc_value"
extern const SettingKey kIbcPower;        // "ibc_power_value"
extern const SettingKey kRs485Pro;        // "rs485pro_value"
extern const SettingKey kIbcTxPower;      // "ibc_txpower_value"
extern const SettingKey kDevCtrlMdl;      // "bus_dev_ctrl_mdl"
extern const SettingKey kEncCfg;          // "enc_cfg_value"
extern const SettingKey kDevPos;          // "bus_dev_pos_value"
extern const SettingKey kBlueTooth;       // "sys_blue_tooth_value"
extern const SettingKey kDeviceName;      // "sys_device_name_value", written outside
extern const SettingKey kDeviceInfo;      // "sys_device_info_value", written outside
extern const SettingKey kAlgAreaPark;     // "AVS_ALG_AREA_PARK", written outside
extern const SettingKey kControledLog;    // "device_controled_log_value"
extern const SettingKey kSiteCfg;         // "site_cfg_value", read by sitelink too
}  // namespace keys

// Every key above, in the order listed.
const SettingKey* const* AllSettingKeys(size_t* count);

// The text of default document `no` (0-16), stored exactly as it is: tab
// characters, no line break, no terminating NUL. Null for any other number.
const char* DefaultDocument(int no, size_t* len);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_SETTING_KEYS_H_
