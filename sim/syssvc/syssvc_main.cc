// syssvc: the system service of the simulated camera on the bus.
//
//   syssvc -c SETTINGS.json
//
// Answers the requests listed in SystemService::kNames until killed. Changed
// settings are written back to SETTINGS.json; a new device name is also
// written to the store ("sys_device_name_value", where the business server
// reads it) and announced with the one-way message "SYS_DEVICE_NAME_CHANGED".
#include <string.h>
#include <unistd.h>

#include <string>

#include "dpclient.h"
#include "kvdb.h"
#include "kxlogging.h"
#include "system_service.h"

namespace {

std::string g_settings_path;

void AnnounceName(const Json::Value& settings) {
  Json::Value doc;
  doc["devicename"] = settings["devicename"];
  const std::string text = Json::StyledWriter().write(doc);
  if (Kvdb_SetKey("sys_device_name_value", 21, text.data(), static_cast<int>(text.size())) != 0) {
    KX_LOG(KX_LOG_ERROR) << "device name not stored: store not reachable";
  }
  DpClient_SendDpMessage("SYS_DEVICE_NAME_CHANGED", 0, nullptr, 0);
}

void OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  if (msg->type != DP_MSG_KIND_REQUEST) return;
  auto* svc = static_cast<syssvc::SystemService*>(user);
  std::string reply = svc->Handle(msg->name, std::string(msg->data, msg->data_size));
  KX_LOG(KX_LOG_INFO) << "answered " << msg->name;
  DpClient_SendDpReply(msg->name, 0, msg->id, reply.data(), static_cast<int>(reply.size()));
  const syssvc::SystemService::Changes changes = svc->TakeChanges();
  if (changes.settings) syssvc::SystemService::SaveSettings(g_settings_path, svc->settings());
  if (changes.device_name) AnnounceName(svc->settings());
}

void OnStatus(DpPollHandle handle, unsigned int status, void*) {
  if (status == DP_STATUS_DISCONNECTED) DpClient_HdlReConnect(handle);
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  std::string path;
  int opt;
  while ((opt = getopt(argc, argv, "c:")) != -1) {
    if (opt == 'c') path = optarg;
  }
  Json::Value settings;
  if (path.empty()) {
    KX_LOG(KX_LOG_ERROR) << "usage: syssvc -c SETTINGS.json";
    return 2;
  }
  if (!syssvc::SystemService::LoadSettings(path, &settings)) return 1;
  g_settings_path = path;
  syssvc::SystemService svc(settings);
  if (Kvdb_Start("127.0.0.1", 5299) != 0) {
    KX_LOG(KX_LOG_NOTICE) << "store at 127.0.0.1:5299 not reachable yet";
  }
  // The camera starts its services in any order: without the broker yet, the
  // client keeps trying and listens to the names once it is connected.
  if (DpClient_Init("127.0.0.1", 5291) != 1) {
    KX_LOG(KX_LOG_NOTICE) << "bus at 127.0.0.1:5291 not reachable yet";
  }
  DpClient_Start(0);
  DpPollHandle handle = DpClient_CreatePollHandle(OnMessage, &svc, OnStatus, nullptr, nullptr);
  if (handle == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "bus client not usable";
    return 1;
  }
  DpClient_HdlAddListenMessage(handle, const_cast<const char**>(syssvc::SystemService::kNames),
                               syssvc::SystemService::kNameCount);
  KX_LOG(KX_LOG_INFO) << "system service ready";
  for (;;) DpClient_PollDpMessage(handle, 100);
}
