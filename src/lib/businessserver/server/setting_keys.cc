#include "setting_keys.h"

#include <string.h>

namespace businessserver {
namespace keys {

// Lengths: the name alone, or the name and its NUL, fixed per key.
const SettingKey kParkingReserve = {"bus_parking_reserve_cfg_value", 29, 0};
const SettingKey kLedColor = {"bus_led_color_value", 19, 1};
const SettingKey kTtyio = {"device_ttyio_value", 19, 3};
const SettingKey kExtTtyio = {"ext_ttyio_value", 16, 4};
const SettingKey kIbcName = {"ibc_name_value", 15, 5};
const SettingKey kIbcConnTime = {"ibc_conntime_value", 19, 6};
const SettingKey kIbcBroper = {"ibc_broper_value", 17, 7};
const SettingKey kIbcId = {"ibc_idc_value", 14, 8};
const SettingKey kIbcPower = {"ibc_power_value", 16, 9};
const SettingKey kRs485Pro = {"rs485pro_value", 15, 11};
const SettingKey kIbcTxPower = {"ibc_txpower_value", 18, 12};
const SettingKey kDevCtrlMdl = {"bus_dev_ctrl_mdl", 17, 13};
const SettingKey kEncCfg = {"enc_cfg_value", 14, 14};
const SettingKey kDevPos = {"bus_dev_pos_value", 18, 15};
const SettingKey kBlueTooth = {"sys_blue_tooth_value", 21, kNoDefault};
const SettingKey kDeviceName = {"sys_device_name_value", 21, kNoDefault};
const SettingKey kDeviceInfo = {"sys_device_info_value", 22, kNoDefault};
const SettingKey kAlgAreaPark = {"AVS_ALG_AREA_PARK", 17, kNoDefault};
const SettingKey kControledLog = {"device_controled_log_value", 26, kNoDefault};
// Without its NUL: sitelink reads it under the same bytes.
const SettingKey kSiteCfg = {"site_cfg_value", 14, 16};

}  // namespace keys

namespace {

const SettingKey* const kAllKeys[] = {
    &keys::kParkingReserve, &keys::kLedColor,    &keys::kTtyio,        &keys::kExtTtyio,
    &keys::kIbcName,        &keys::kIbcConnTime, &keys::kIbcBroper,    &keys::kIbcId,
    &keys::kIbcPower,       &keys::kRs485Pro,    &keys::kIbcTxPower,   &keys::kDevCtrlMdl,
    &keys::kEncCfg,         &keys::kDevPos,      &keys::kBlueTooth,    &keys::kDeviceName,
    &keys::kDeviceInfo,     &keys::kAlgAreaPark, &keys::kControledLog, &keys::kSiteCfg,
};

// Stored byte for byte as written here: existing clients and stores hold
// these exact texts.
const char* const kDefaultDocuments[kDefaultDocumentCount] = {
    // 0: 390 bytes
    "\t{\t\t\"reservecfg\" : {\t\t\t\"reservenum\" : 1,"
    "\t\t\t\"reserve\" : [\t\t\t\t{\t\t\t\t\t\"plate\" : \"plate1\","
    "\t\t\t\t\t\"frame\" : \"frame1\",\t\t\t\t\t\"occupyalarm\" : 0,"
    "\t\t\t\t\t\"startyear\" : 2015,\t\t\t\t\t\"startmon\" : 5,"
    "\t\t\t\t\t\"startday\" : 20,\t\t\t\t\t\"starthour\" : 8,"
    "\t\t\t\t\t\"startmin\" : 30,\t\t\t\t\t\"pstartsec\" : 30,"
    "\t\t\t\t\t\"endyear\" : 2015,\t\t\t\t\t\"endmon\" : 5,\t\t\t\t\t\"endday\" : 25,"
    "\t\t\t\t\t\"endhour\" : 9,\t\t\t\t\t\"endmin\" : 30,"
    "\t\t\t\t\t\"endsec\" : 30\t\t\t\t}\t\t\t]\t\t}\t}",
    // 1: 333 bytes
    "\t{\t\t\"externalcontrol_enable\" : 0,"
    "\t\t\"parkingledcolorcfg\" : {\t\t\t\"parkingfreeledcolor\" : 1,"
    "\t\t\t\"parkingfreeledcolortwinkle\" : 0,"
    "\t\t\t\"parkingoccupyledcolor\" : 0,"
    "\t\t\t\"parkingoccupyledcolortwinkle\" : 0,"
    "\t\t\t\"parkingretainledcolor\" : 2,"
    "\t\t\t\"parkingretainledcolortwinkle\" : 0,"
    "\t\t\t\"parkingalarmledcolor\" : 3,"
    "\t\t\t\"parkingalarmledcolortwinkle\" : 1\t\t}\t}",
    // 2: 22 bytes
    "\t{\t\t\"log_index\" : -1\t}",
    // 3: 89 bytes
    "\t{\t\t\"ttyionum\" : 2,\t\t\"baudrate\" : 9600,\t\t\"checkbit\" : 0,"
    "\t\t\"databit\" : 8,\t\t\"stopbit\" : 1\t}",
    // 4: 164 bytes
    "\t{\t\t\"proto\" : 0,\t\t\"f_ena\" : 0,\t\t\"f_addr\" : 0,\t\t\"r_ena\" : 0,"
    "\t\t\"r_addr\" : 0,\t\t\"l_ena\" : 0,\t\t\"l_addr\" : 0,"
    "\t\t\"frame1_addr\" : 0,\t\t\"frame2_addr\" : 0,"
    "\t\t\"frame3_addr\" : 0\t}",
    // 5: 24 bytes
    "\t{\t\t\"name\" : \"ibeacon\"\t}",
    // 6: 18 bytes
    "\t{\t\t\"time\" : 100\t}",
    // 7: 18 bytes
    "\t{\t\t\"time\" : 500\t}",
    // 8: 14 bytes
    "\t{\t\t\"id\" : 0\t}",
    // 9: 17 bytes
    "\t{\t\t\"power\" : 4\t}",
    // 10: 53 bytes
    "\t{\t\t\"uuid\" : \"uuid\",\t\t\"major\" : 101,\t\t\"minor\" : 101\t}",
    // 11: 451 bytes
    "\t{\t\t\t\"pro_cfg\" : [\t\t\t\t{\"header\" : \"BB88\" },"
    "\t\t\t\t{\"enable\" : 1 },\t\t\t\t{\"license\" : 1 },"
    "\t\t\t\t{\"licensecolor\" : 0 },\t\t\t\t{\"licenseconf\" : 0 },"
    "\t\t\t\t{\"licensetype\" : 0 },\t\t\t\t{\"trigger\" : 0 },"
    "\t\t\t\t{\"carcolor\" : 0 },\t\t\t\t{\"time\" : 0 },"
    "\t\t\t\t{\"framestatus\" : 1 },\t\t\t\t{\"occupyline\" : 0 },"
    "\t\t\t\t{\"headconf\" : 0 },\t\t\t\t{\"freenum\" : 1 },"
    "\t\t\t\t{\"framenum\" : 1 },\t\t\t\t{\"framename\" : 1 },"
    "\t\t\t\t{\"checkbegin\" : 2 },\t\t\t\t{\"checkend\" : 2 },"
    "\t\t\t\t{\"checksum\" : 2 },\t\t\t\t{\"end\" : \"33\" }\t\t\t]\t}",
    // 12: 19 bytes
    "\t{\t\t\"power\" : -55\t}",
    // 13: 17 bytes
    "\t{\t\t\"model\" : 0\t}",
    // 14: 60 bytes
    "\t{\t\t\"level\" : 0,\t\t\"data\" : \"cXdlcnR5dWlv\",\t\t\"data_len\" : 9\t}",
    // 15: 15 bytes
    "\t{\t\t\"pos\" : 0\t}",
    // 16: 34 bytes, the site service: off, no address, the MQTT port
    "{\"enable\":0,\"host\":\"\",\"port\":1883}",
};

}  // namespace

const SettingKey* const* AllSettingKeys(size_t* count) {
  *count = sizeof(kAllKeys) / sizeof(kAllKeys[0]);
  return kAllKeys;
}

const char* DefaultDocument(int no, size_t* len) {
  if (no < 0 || no >= kDefaultDocumentCount) return nullptr;
  if (len) *len = strlen(kDefaultDocuments[no]);
  return kDefaultDocuments[no];
}

}  // namespace businessserver
