// The DpClient_* functions: one bus client per process (per copy of this
// library), created by DpClient_Init and destroyed by DpClient_Stop.
#include "dpclient.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "bus_client.h"

namespace {

std::mutex g_init_mu;
std::atomic<dpclient::BusClient*> g_client{nullptr};

dpclient::BusClient* Client() { return g_client.load(std::memory_order_acquire); }

dpclient::PollHandle* Handle(DpPollHandle handle) {
  dpclient::BusClient* c = Client();
  return c ? c->FindHandle(handle) : nullptr;
}

}  // namespace

int DpClient_Init(const char* host, unsigned short port) {
  std::lock_guard<std::mutex> lock(g_init_mu);
  if (dpclient::BusClient* c = Client()) return c->Connected() ? 1 : 0;
  if (!host || !*host || port == 0) return 0;
  auto client = std::make_unique<dpclient::BusClient>(host, port);
  bool usable = false;
  bool connected = client->Start(&usable);
  if (!usable) return 0;
  g_client.store(client.release(), std::memory_order_release);
  return connected ? 1 : 0;
}

int DpClient_Start(int) { return Client() ? 1 : 0; }

void DpClient_Stop(void) {
  std::lock_guard<std::mutex> lock(g_init_mu);
  delete g_client.exchange(nullptr, std::memory_order_acq_rel);
}

DpPollHandle DpClient_CreatePollHandle(DpMsgCallback msg_cb, void* user, DpStatusCallback status_cb,
                                       void*, void*) {
  dpclient::BusClient* c = Client();
  if (!c || !msg_cb) return nullptr;
  return c->CreateHandle(msg_cb, user, status_cb);
}

int DpClient_HdlAddListenMessage(DpPollHandle handle, const char** names, int count) {
  dpclient::PollHandle* h = Handle(handle);
  return h && Client()->Listen(h, names, count) ? 1 : 0;
}

int DpClient_HdlReConnect(DpPollHandle handle) {
  return Handle(handle) && Client()->Reconnect() ? 1 : 0;
}

DpEvtLoop* DpClient_GetEvtLoopFromPoll(DpPollHandle handle) {
  dpclient::PollHandle* h = Handle(handle);
  return h ? &h->loop : nullptr;
}

int DpClient_PollDpMessage(DpPollHandle handle, int ms) {
  dpclient::PollHandle* h = Handle(handle);
  return h ? Client()->Poll(h, ms) : -1;
}

int DpClient_HdlGetWatch(DpPollHandle handle, DpWatch* watch) {
  dpclient::PollHandle* h = Handle(handle);
  if (!watch) return 0;
  if (!h) {
    watch->fd = -1;
    return 0;
  }
  Client()->GetWatch(h, watch);
  return 1;
}

int DpClient_HdlStep(DpPollHandle handle, int ready) {
  dpclient::PollHandle* h = Handle(handle);
  return h ? Client()->Step(h, ready) : -1;
}

int DpClient_SendDpMessage(const char* name, int, const char* data, int len) {
  dpclient::BusClient* c = Client();
  return c && c->Send(name, data, len) ? 1 : 0;
}

int DpClient_SendDpRequest(const char* name, int, const char* data, int len, DpMsgCallback reply_cb,
                           void* user, int timeout_ms) {
  dpclient::BusClient* c = Client();
  return c ? c->Request(name, data, len, reply_cb, user, timeout_ms) : 0;
}

int DpClient_SendDpReply(const char* name, int, uint32_t id, const char* data, int len) {
  dpclient::BusClient* c = Client();
  return c && c->Reply(name, id, data, len) ? 1 : 0;
}

uint32_t DpClient_SendDpRequestAsync(const char* name, int, const char* data, int len,
                                     DpMsgCallback reply_cb, void* user, int timeout_ms) {
  dpclient::BusClient* c = Client();
  return c ? c->RequestAsync(name, data, len, reply_cb, user, timeout_ms) : 0;
}
