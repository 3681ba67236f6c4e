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

}  // namespace webserver
