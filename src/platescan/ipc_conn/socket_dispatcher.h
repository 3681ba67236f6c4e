// A PhysicalSocket registered with its server's event loop: the loop watches
// its descriptor and turns readiness into the socket's signals.
//
// Descriptors of FD_SETSIZE (1024) or more cannot be watched with select and
// are refused: creating or wrapping one fails with EMFILE.
#ifndef PLATESCAN_IPC_CONN_SOCKET_DISPATCHER_H_
#define PLATESCAN_IPC_CONN_SOCKET_DISPATCHER_H_

#include "dispatcher.h"
#include "physical_socket.h"

namespace ipc_conn {

class SocketDispatcher : public Dispatcher, public PhysicalSocket {
 public:
  explicit SocketDispatcher(PhysicalSocketServer* server);
  // Wraps an accepted descriptor (owned); call Initialize before use.
  SocketDispatcher(int fd, PhysicalSocketServer* server);
  ~SocketDispatcher() override;

  // Makes the descriptor non-blocking and registers with the loop. Returns false
  // (descriptor closed, error saved) when it cannot be watched.
  virtual bool Initialize();
  bool Create(int family, int type) override;
  // Unregisters and closes the descriptor. Returns 0 or close's -1.
  int Close() override;

  uint32_t GetRequestedEvents() override { return enabled_events_; }
  void OnPreEvent(uint32_t events) override;
  // Emits, in this order: connect, read (for accept and read), write, close.
  void OnEvent(uint32_t events, int error) override;
  int GetDescriptor() override { return fd_; }
  bool IsDescriptorClosed() override;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_SOCKET_DISPATCHER_H_
