// The business server's bus handlers with a bus and a store of this file: the
// first byte chooses the message name (low two bits) and whether the store is
// down (bit 2), the rest is the message data. Every input meets a fresh server
// over an empty in-memory store, LED registers in memory, serial ports that are
// not open and a shell that runs nothing, so an input always does the same.
// Every request must be answered exactly once, with JSON that has a "state"
// (or, for "get_latest_ivsresult", the binary result record); one-way messages
// are never answered.
#include <json/json.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "business_server.h"
#include "device_sdk.h"
#include "dpclient.h"
#include "kvdb.h"
#include "kvdb_log.h"
#include "led_control.h"
#include "memory_register_block.h"
#include "shell_runner.h"
#include "styled_json.h"

using businessserver::BusinessServer;

namespace {

struct FakeWorld {
  std::map<std::string, std::string> store;
  bool store_down = false;
  std::vector<std::string> replies;
  size_t messages = 0;
  bool show = false;  // PARKCAM_FUZZ_SHOW_REPLIES set: replies go to stderr
};

FakeWorld& World() {
  static FakeWorld* world = new FakeWorld;
  return *world;
}

// Nothing an input asks for reaches a shell.
class NoShell : public businessserver::ShellRunner {
 public:
  void Run(const std::string&) override {}
  void Sleep(unsigned int) override {}
};

const char* const kNames[4] = {"BUS_REQUEST_MESSAGE", "BUS_EXT_REQUEST_MESSAGE", "BUS_NET_PUSH",
                               "BUS_BROADLISTEN_MESSAGE"};

// A bus record as the client hands it to a callback: header, data, one NUL.
std::vector<uint64_t> MakeMessage(const char* name, const uint8_t* data, size_t size) {
  std::vector<uint64_t> words((sizeof(_TagDpMsg) + size + 1) / sizeof(uint64_t) + 1, 0);
  _TagDpMsg* msg = reinterpret_cast<_TagDpMsg*>(words.data());
  msg->type = DP_MSG_KIND_REQUEST;
  msg->name_len = static_cast<uint8_t>(strlen(name));
  memcpy(msg->name, name, msg->name_len + 1);
  msg->id = 7;
  msg->data_size = static_cast<uint32_t>(size);
  if (size > 0) memcpy(msg->data, data, size);
  return words;
}

std::shared_ptr<BusinessServer> MakeServer() {
  auto gpio =
      std::make_shared<platform::MemoryRegisterBlock>(businessserver::LedControl::kGpioSize);
  auto mux =
      std::make_shared<platform::MemoryRegisterBlock>(platform::PinMux::kSize);
  auto led = std::make_shared<businessserver::LedControl>(
      [gpio, mux](uint64_t phys, size_t) -> std::shared_ptr<platform::RegisterBlock> {
        if (phys == businessserver::LedControl::kGpioBase) return gpio;
        if (phys == platform::PinMux::kBase) return mux;
        return nullptr;
      });
  auto server = std::make_shared<BusinessServer>();
  server->device_sdk = std::make_shared<businessserver::DeviceSdk>(led);
  server->device_sdk->InitLed();
  server->shell = std::make_shared<NoShell>();
  server->ConstInit();
  server->net_push->SetUpdateCallback(server.get(), BusinessServer::OnUpdatePushDataHandle);
  server->LoadSettings();
  server->kvdb_log->Start(businessserver::keys::kControledLog.name);
  return server;
}

void CheckReply(const std::string& text, const BusinessServer& server) {
  if (text.size() == sizeof server.last_result &&
      memcmp(text.data(), &server.last_result, text.size()) == 0) {
    return;
  }
  Json::Value reply;
  if (!jsontext::ParseJson(text.data(), text.size(), &reply) || !reply.isObject() ||
      !reply["state"].isInt()) {
    fprintf(stderr, "reply without a state: %s\n", text.c_str());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KXLOG_LEVEL", "4", 1);  // no log lines: they would cost most of the time
  World().show = getenv("PARKCAM_FUZZ_SHOW_REPLIES") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FakeWorld& world = World();
  world.store.clear();
  world.replies.clear();
  world.store_down = false;
  std::shared_ptr<BusinessServer> server = MakeServer();
  world.store_down = (data[0] & 4) != 0;
  const int which = data[0] & 3;
  std::vector<uint64_t> words = MakeMessage(kNames[which], data + 1, size - 1);
  BusinessServer::OnDpMsgCallBack(nullptr, reinterpret_cast<const _TagDpMsg*>(words.data()),
                                  server.get());
  const size_t expected = which < 2 ? 1 : 0;
  if (world.replies.size() != expected) {
    fprintf(stderr, "%zu replies to %s\n", world.replies.size(), kNames[which]);
    abort();
  }
  for (const std::string& text : world.replies) {
    if (world.show) fprintf(stderr, "%s -> %s\n", kNames[which], text.c_str());
    CheckReply(text, *server);
  }
  return 0;
}

// ---- The bus: no connection; replies are kept for the checks above. ----
extern "C" {

int DpClient_Init(const char*, unsigned short) { return 1; }
int DpClient_Start(int) { return 1; }
void DpClient_Stop(void) {}
DpPollHandle DpClient_CreatePollHandle(DpMsgCallback, void*, DpStatusCallback, void*, void*) {
  return nullptr;
}
int DpClient_HdlAddListenMessage(DpPollHandle, const char**, int) { return 1; }
int DpClient_HdlReConnect(DpPollHandle) { return 1; }
DpEvtLoop* DpClient_GetEvtLoopFromPoll(DpPollHandle) { return nullptr; }
int DpClient_PollDpMessage(DpPollHandle, int) { return -1; }
int DpClient_SendDpMessage(const char* name, int, const char* data, int len) {
  if (name == nullptr || len < 0 || (len > 0 && data == nullptr)) abort();
  ++World().messages;
  return 1;
}
int DpClient_SendDpRequest(const char*, int, const char*, int, DpMsgCallback, void*, int) {
  return 0;
}
int DpClient_SendDpReply(const char* name, int, uint32_t id, const char* data, int len) {
  if (name == nullptr || id != 7 || len < 0 || (len > 0 && data == nullptr)) abort();
  World().replies.emplace_back(data, static_cast<size_t>(len));
  return 1;
}

// ---- The store: a map, or down (every call fails) when the input says so. ----
int Kvdb_Start(const char*, unsigned short) { return World().store_down ? -1 : 0; }
void Kvdb_Stop(void) {}
int Kvdb_SetKey(const char* key, int key_len, const char* value, int value_len) {
  if (key == nullptr || key_len < 0 || value_len < 0 || (value_len > 0 && value == nullptr)) {
    abort();
  }
  if (World().store_down) return -1;
  World().store[std::string(key, key_len)] = std::string(value, value_len);
  return 0;
}
int Kvdb_GetKey(const char* key, int key_len, KvdbValueCallback cb, void* user) {
  if (key == nullptr || key_len < 0) abort();
  if (World().store_down) return -1;
  auto it = World().store.find(std::string(key, key_len));
  if (it == World().store.end()) return 0;
  if (cb != nullptr) {
    cb(key, key_len, it->second.data(), static_cast<int>(it->second.size()), user);
  }
  return static_cast<int>(it->second.size()) + 1;
}
int Kvdb_GetKeyAbsolutely(const char* key, int key_len, KvdbValueCallback cb, void* user) {
  return Kvdb_GetKey(key, key_len, cb, user);
}
int Kvdb_DeleteKey(const char* key, int key_len) {
  if (key == nullptr || key_len < 0) abort();
  if (World().store_down) return -1;
  World().store.erase(std::string(key, key_len));
  return 0;
}
int Kvdb_BackupDatabase(void) { return World().store_down ? -1 : 0; }
int Kvdb_RestoreDatabase(void) { return World().store_down ? -1 : 0; }

}  // extern "C"
