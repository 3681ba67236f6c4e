// The business server's bus handlers over FakeBus and FakeStore: the first
// byte chooses the message name (low two bits) and whether the store is down
// (bit 2), the rest is the message data. Every input meets a fresh server
// over an empty store, LED registers in memory, serial ports that are not
// open and a shell that runs nothing, so an input always does the same.
// Every request must be answered exactly once, with JSON that has a "state"
// (or, for "get_latest_ivsresult", the binary result record); one-way messages
// are never answered.
#include <json/json.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "business_server.h"
#include "business_server_test_peer.h"
#include "device_sdk.h"
#include "fake_bus.h"
#include "fake_store.h"
#include "led_control.h"
#include "memory_register_block.h"
#include "shell_runner.h"
#include "styled_json.h"

using businessserver::BusinessServer;
using businessserver::BusinessServerTestPeer;

namespace {

bool g_show = false;  // PARKCAM_FUZZ_SHOW_REPLIES set: replies go to stderr

// Nothing an input asks for reaches a shell.
class NoShell : public platform::ShellRunner {
 public:
  void Run(const std::string&) override {}
  void Sleep(unsigned int) override {}
};

const char* const kNames[4] = {"BUS_REQUEST_MESSAGE", "BUS_EXT_REQUEST_MESSAGE", "BUS_NET_PUSH",
                               "BUS_BROADLISTEN_MESSAGE"};

std::shared_ptr<businessserver::DeviceSdk> MemoryDevice() {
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
  auto sdk = std::make_shared<businessserver::DeviceSdk>(led);
  sdk->InitLed();
  return sdk;
}

void CheckReply(const std::string& text, const BusinessServerTestPeer& peer) {
  const auto& last = peer.last_result();
  if (text.size() == sizeof last && memcmp(text.data(), &last, text.size()) == 0) return;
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
  g_show = getenv("PARKCAM_FUZZ_SHOW_REPLIES") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform_testing::FakeBus bus;
  platform_testing::FakeStore store;
  BusinessServer server(bus, store);
  BusinessServerTestPeer peer(server);
  peer.SetDeviceSdk(MemoryDevice());
  peer.SetShell(std::make_shared<NoShell>());
  peer.StartServices();
  bus.ClearRecords();
  if ((data[0] & 4) != 0) store.set_mode(platform_testing::FakeStore::Mode::kFailing);
  const int which = data[0] & 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (which < 2) {
    std::string reply;
    bus.Ask(kNames[which], text, &reply);
  } else {
    bus.Deliver(kNames[which], text);
  }
  const size_t expected = which < 2 ? 1 : 0;
  if (bus.replies().size() != expected) {
    fprintf(stderr, "%zu replies to %s\n", bus.replies().size(), kNames[which]);
    abort();
  }
  for (const auto& reply : bus.replies()) {
    if (g_show) fprintf(stderr, "%s -> %s\n", kNames[which], reply.data.c_str());
    CheckReply(reply.data, peer);
  }
  return 0;
}
