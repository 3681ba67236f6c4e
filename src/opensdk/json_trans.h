// The JSON texts of the SDK: requests built for the bus and replies read back
// into plain values. Stateless; builders return the styled text, parsers return
// 0 on success and -1 on failure (and then leave their outputs untouched).
// Texts are written in the bus's styled form (members sorted, three-blank
// indentation, final line feed); receivers parse them, so only members count.
#ifndef OPENSDK_JSON_TRANS_H_
#define OPENSDK_JSON_TRANS_H_

#include <json/value.h>

#include <string>

#include "cbaylink.h"

namespace opensdk {

class JsonTrans {
 public:
  JsonTrans() = default;
  ~JsonTrans() = default;

  // {"type":"set_ttyio_cfg","body":{"ttyionum":2,"baudrate",..."stopbit"}}
  std::string BuildRs485Cfg(int baud, int check, int data, int stop) const;
  // {"type":"send_ttyio_data","body":{"ttyionum":2,"source":"Baylink",
  //  "data":<base64 of the bytes>,"data_len":<length, unsigned>}}
  std::string BuildWriteDataToRs485(const unsigned char* bytes, unsigned length) const;
  // {"type":"set_device_net","body":{...}}: a member only for each non-null argument.
  std::string BuildNetworkParam(const char* ip, const char* mask, const char* gateway,
                                const char* dns) const;
  // {"type":"cmd","body":{"cmdline":"reboot"}}
  std::string BuildRebootCmd() const;
  // {"type":"set_device_time","body":{"devicetime":{"d_year",...,"d_sec"}}}
  std::string BuildDevTimeJson(const KX_TM* t) const;
  // {"type":"avs_parking_trigger"}
  std::string BuildForseTrigger() const;
  // {"type":"set_ttyio_halt","body":{"halt":halt}}
  std::string BuildHaltSerialOutput(int halt) const;
  // {"type":type}
  std::string BuildGetJsonByType(const std::string& type) const;
  // {"type":"set_dev_led","body":{"led":led}}
  std::string BuildLedStatus(LED_INDEX led) const;
  // {"type":"set_ctr_mdl","body":{"model":model}}
  std::string BuildSetCtrlMdl(int model) const;
  // {"type":"set_rec_dis","body":{"model":model}}
  std::string BuildSetRecDis(int model) const;

  // A command's result: a 4-byte status 0, or a JSON reply whose "state" is the
  // integer 200. Anything else, an empty reply included, is -1.
  int JudgeJsonRet(const char* text, int length) const;
  // Copies the reply's "body" (whatever its "state") into *body.
  int GetRepBody(const char* text, int length, Json::Value* body) const;
  // Reads body "baudrate", "checkbit", "databit" and "stopbit" as integers.
  int ParseRs485CfgToInt(const char* text, int length, int* baud, int* check, int* data,
                         int* stop) const;
  // Copies body "deviceip" (a string of at most 16 characters) with its NUL into
  // ip, which must hold 17 bytes.
  int ParseNetCfgToIpStr(const char* text, int length, char* ip) const;
  // Reads body "model" from a reply of type "get_ctr_mdl" with "state" 200.
  int ParseCtrlMdlToInt(const char* text, int length, int* model) const;
  // Reads body "model" from a reply of type "get_rec_dis" with "state" 200.
  int ParseRecDisToInt(const char* text, int length, int* model) const;
  // Reads a serial-data broadcast ("type" "ttyio_data_bro"): the strictly
  // decoded body "data" into *bytes and body "data_len" into *count. A "data"
  // that is not valid base64 fails.
  int ParseTtyioDataToStr(const char* text, int length, std::string* bytes, int* count) const;

  // Longest address text ParseNetCfgToIpStr accepts (the buffer holds one more).
  static constexpr size_t kMaxIpLength = 16;
  // The RS-485 port's number on the device.
  static constexpr int kRs485Port = 2;
};

}  // namespace opensdk

#endif  // OPENSDK_JSON_TRANS_H_
