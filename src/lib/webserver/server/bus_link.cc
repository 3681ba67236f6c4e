#include "bus_link.h"

#include <string.h>

namespace webserver {

namespace {

void KeepReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  BusOutcome* out = static_cast<BusOutcome*>(user);
  size_t size = sizeof(_TagDpMsg) + msg->data_size + 1;
  out->msg.assign(size, 0);
  memcpy(out->msg.data(), msg, size - 1);
}

}  // namespace

BusOutcome BusLink::Run(BusLink& link, const std::string& name, const std::string& data,
                        int timeout_ms) {
  BusOutcome out;
  out.rc = link.SendRequest(name.c_str(), data.empty() ? nullptr : data.data(),
                            static_cast<int>(data.size()), KeepReply, &out, timeout_ms);
  return out;
}

void BusLink::SendRequestAsync(const std::string& name, const std::string& data, int timeout_ms,
                               BusDone done) {
  BusOutcome out = Run(*this, name, data, timeout_ms);
  if (done) done(out);
}

int DpBusLink::SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                           void* user, int timeout_ms) {
  return DpClient_SendDpRequest(name, 0, data, len, reply_cb, user, timeout_ms);
}

int DpBusLink::SendMessage(const char* name, const char* data, int len) {
  return DpClient_SendDpMessage(name, 0, data, len);
}

}  // namespace webserver
