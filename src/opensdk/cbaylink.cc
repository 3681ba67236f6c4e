// The exported C interface: each function forwards to the process-wide
// Baylink, created once by PgsOSDK_Init and never destroyed (a polling thread
// may still be inside it when the program exits).
#include "cbaylink.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "baylink.h"
#include "dp_client_bus.h"

namespace {

std::atomic<opensdk::Baylink*> g_pBaylink{nullptr};
std::mutex g_init_mu;

opensdk::Baylink* Instance() { return g_pBaylink.load(std::memory_order_acquire); }

// Runs `op` on the instance; -1 before PgsOSDK_Init.
template <typename Op>
int Forward(Op op) {
  opensdk::Baylink* b = Instance();
  return b == nullptr ? -1 : op(b);
}

}  // namespace

extern "C" {

int PgsOSDK_Init(void) {
  std::lock_guard<std::mutex> lock(g_init_mu);
  if (Instance() != nullptr) return 0;
  auto* b = new opensdk::Baylink(std::make_unique<opensdk::DpClientBus>());
  b->Init();
  g_pBaylink.store(b, std::memory_order_release);
  return 0;
}

int PgsOSDK_Poll(void) {
  return Forward([&](opensdk::Baylink* b) { return b->Poll(); });
}

int PgsOSDK_SetPgsResultCallBack(PgsResultCallBack callback, void* user) {
  return Forward([&](opensdk::Baylink* b) { return b->SetPgsResultCallBack(callback, user); });
}

int PgsOSDK_SetPgsTtyioDataCallBack(PgsTtyioDataCallBack callback, void* user) {
  return Forward([&](opensdk::Baylink* b) { return b->SetPgsTtyioDataCallBack(callback, user); });
}

int PgsOSDK_SetRs485Cfg(int baud, int check, int data, int stop) {
  return Forward([&](opensdk::Baylink* b) { return b->SetRs485Cfg(baud, check, data, stop); });
}

int PgsOSDK_GetRs485Cfg(int* baud, int* check, int* data, int* stop) {
  return Forward([&](opensdk::Baylink* b) { return b->GetRs485Cfg(baud, check, data, stop); });
}

int PgsOSDK_WriteDataToRs485(const unsigned char* data, unsigned length) {
  return Forward([&](opensdk::Baylink* b) { return b->WriteDataToRs485(data, length); });
}

int PgsOSDK_HaltOriginalSerialOutput(int halt) {
  return Forward([&](opensdk::Baylink* b) { return b->HaltOriginalSerialOutput(halt); });
}

int PgsOSDK_ForceTrigger(void) {
  return Forward([&](opensdk::Baylink* b) { return b->ForceTrigger(); });
}

int PgsOSDK_GetDevIP(char* ip) {
  return Forward([&](opensdk::Baylink* b) { return b->GetDevIP(ip); });
}

int PgsOSDK_SetNetworkparam(const char* ip, const char* mask, const char* gateway,
                            const char* dns) {
  return Forward([&](opensdk::Baylink* b) { return b->SetNetworkparam(ip, mask, gateway, dns); });
}

int PgsOSDK_SetDevTime(const KX_TM* time) {
  return Forward([&](opensdk::Baylink* b) { return b->SetDevTime(time); });
}

int PgsOSDK_RebootDev(void) {
  return Forward([&](opensdk::Baylink* b) { return b->RebootDev(); });
}

int PgsOSDK_SetLedStatus(LED_INDEX index) {
  return Forward([&](opensdk::Baylink* b) { return b->SetLedStatus(index); });
}

int PgsOSDK_SetCtrlMdl(int mode) {
  return Forward([&](opensdk::Baylink* b) { return b->SetCtrlMd1(mode); });
}

int PgsOSDK_GetCtrlMdl(int* mode) {
  return Forward([&](opensdk::Baylink* b) { return b->GetCtrlMd1(mode); });
}

int PgsOSDK_SetRecDisMdl(int mode) {
  return Forward([&](opensdk::Baylink* b) { return b->SetRecDisMdl(mode); });
}

int PgsOSDK_GetRecDisMdl(int* mode) {
  return Forward([&](opensdk::Baylink* b) { return b->GetRecDisMdl(mode); });
}

}  // extern "C"
