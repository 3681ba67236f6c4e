// The event loop's own wake-up: when its pipe is read, the current Wait ends
// after the pass in progress.
#ifndef PLATESCAN_IPC_CONN_SIGNALER_H_
#define PLATESCAN_IPC_CONN_SIGNALER_H_

#include "event_dispatcher.h"

namespace ipc_conn {

class Signaler : public EventDispatcher {
 public:
  // `keep_waiting` is the server's flag that OnEvent clears.
  Signaler(PhysicalSocketServer* server, bool* keep_waiting);
  void OnEvent(uint32_t events, int error) override;

 private:
  bool* keep_waiting_;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_SIGNALER_H_
