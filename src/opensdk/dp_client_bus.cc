#include "dp_client_bus.h"

namespace opensdk {

int DpClientBus::Init(const char* host, unsigned short port) { return DpClient_Init(host, port); }

DpPollHandle DpClientBus::CreatePollHandle(DpMsgCallback msg_cb, void* user,
                                           DpStatusCallback status_cb) {
  return DpClient_CreatePollHandle(msg_cb, user, status_cb, nullptr, nullptr);
}

int DpClientBus::HdlAddListenMessage(DpPollHandle handle, const char** names, int count) {
  return DpClient_HdlAddListenMessage(handle, names, count);
}

int DpClientBus::HdlReConnect(DpPollHandle handle) { return DpClient_HdlReConnect(handle); }

DpEvtLoop* DpClientBus::GetEvtLoopFromPoll(DpPollHandle handle) {
  return DpClient_GetEvtLoopFromPoll(handle);
}

int DpClientBus::PollDpMessage(DpPollHandle handle, int ms) {
  return DpClient_PollDpMessage(handle, ms);
}

int DpClientBus::SendDpMessage(const char* name, const char* data, int len) {
  return DpClient_SendDpMessage(name, 0, data, len);
}

int DpClientBus::SendDpRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                               void* user, int timeout_ms) {
  return DpClient_SendDpRequest(name, 0, data, len, reply_cb, user, timeout_ms);
}

void DpClientBus::Stop() { DpClient_Stop(); }

}  // namespace opensdk
