// Controlled-device log entries of external control.
#include "business_server.h"
#include "kvdb_log.h"

namespace businessserver {

void BusinessServer::ExtLogHandle(Json::Value& body) {
  const Json::Value& request = body;
  const std::string ip = request["ip"].asString();
  const int status = request["frame_status"].asInt();
  // A command that repeats the previous one (same controller, same status)
  // is not recorded again.
  if (log_template_["log_ip"].asString() == ip && log_template_["frame_status"].asInt() == status) {
    return;
  }
  char now[32];
  GetCurrentTimeStr(now);
  log_template_["log_ip"] = ip;
  log_template_["frame_status"] = status;
  log_template_["log_time"] = now;
  kvdb_log_->AddKvdbLog(log_template_);
}

}  // namespace businessserver
