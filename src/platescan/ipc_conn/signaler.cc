#include "signaler.h"

namespace ipc_conn {

Signaler::Signaler(PhysicalSocketServer* server, bool* keep_waiting)
    : EventDispatcher(server), keep_waiting_(keep_waiting) {}

void Signaler::OnEvent(uint32_t /*events*/, int /*error*/) {
  if (keep_waiting_) *keep_waiting_ = false;
}

}  // namespace ipc_conn
