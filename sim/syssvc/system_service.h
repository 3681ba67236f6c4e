// The system service of the simulated camera: the device service on the bus
// that checks and hands out the web login, and answers the simple device
// requests (name, network, time, information) with plausible values. It also
// takes the web server's session-end notices.
//
// The settings (user name, password, device values) come from a JSON file;
// nothing is built in. Changed settings are handed back to the caller
// (TakeChanges) to be written to the file, so they survive a restart; the
// device clock is the host's clock plus an offset kept among the settings. The password must be
// readable in clear because the web server's token check asks for it ("get_user_pass"); keep the
// file readable by the service only.
#ifndef SIM_SYSSVC_SYSTEM_SERVICE_H_
#define SIM_SYSSVC_SYSTEM_SERVICE_H_

#include <json/json.h>
#include <time.h>

#include <string>

namespace syssvc {

class SystemService {
 public:
  // The bus names answered.
  static const char* const kNames[];
  static const int kNameCount;

  // `settings`: the object read from the settings file.
  explicit SystemService(const Json::Value& settings);

  // Reads the settings file. Returns false (and logs) when it is missing, not
  // JSON, or lacks the strings "user" and "password".
  static bool LoadSettings(const std::string& path, Json::Value* out);

  // The reply text to a request `name` with `data` (trailing zero bytes are
  // ignored): {"state", "error_msg", "type", "body"} as the styled writer
  // writes it.
  std::string Handle(const std::string& name, const std::string& data);

  // What requests changed since the last call: the settings (to be saved)
  // and, among them, the device name (to be announced).
  struct Changes {
    bool settings = false;
    bool device_name = false;
  };
  Changes TakeChanges();
  const Json::Value& settings() const { return settings_; }
  // Writes `settings` to `path` (styled JSON, replaced atomically). False
  // (logged) on failure.
  static bool SaveSettings(const std::string& path, const Json::Value& settings);

 private:
  Json::Value HandleSysRequest(const std::string& type, const Json::Value& body);
  Json::Value NetBody() const;
  Json::Value TimeBody() const;
  Json::Value SetFields(const Json::Value& body, const char* const* fields, int count);
  Json::Value SetNet(const Json::Value& body);
  Json::Value SetName(const Json::Value& body);
  Json::Value SetTime(const Json::Value& body);

  Json::Value settings_;
  Changes changes_;
  time_t started_;
};

}  // namespace syssvc

#endif  // SIM_SYSSVC_SYSTEM_SERVICE_H_
