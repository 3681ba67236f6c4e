// A socket on a real, non-blocking descriptor. Event enabling is one-shot:
// the loop disables each event it delivers; Recv re-enables read every time it
// is called, a send that would block or writes only part of its data re-enables
// write, and Connect enables read and write.
//
// Sends never raise SIGPIPE: a write on a connection the peer has closed fails
// like any other write.
#ifndef PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_H_
#define PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_H_

#include <stdint.h>

#include "async_socket.h"
#include "sigslot.h"

namespace ipc_conn {

class PhysicalSocketServer;

class PhysicalSocket : public AsyncSocket, public sigslot::has_slots<> {
 public:
  // Wraps `fd` (owned) when it is not -1; such a socket starts connected.
  explicit PhysicalSocket(PhysicalSocketServer* server, int fd = -1);
  ~PhysicalSocket() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& addr) override;
  // Starts a non-blocking connect. Returns 0 when connected or in progress
  // (state connecting, connect event enabled); -1 with EALREADY when the state
  // is not closed, or with the connect error. An unresolved address leaves the
  // socket connecting (host names are not resolved here).
  int Connect(const SocketAddress& addr) override;
  int Send(const void* data, size_t len) override;
  int SendTo(const void* data, size_t len, const SocketAddress& addr) override;
  // Returns the byte count, or -1. A peer that closed the connection gives -1
  // with EAGAIN (the close event follows from the loop).
  int Recv(void* buffer, size_t len) override;
  int RecvFrom(void* buffer, size_t len, SocketAddress* from) override;
  int Listen(int backlog) override;
  AsyncSocket* Accept(SocketAddress* from) override;
  int Close() override;
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(uint16_t* mtu) override;
  int GetOption(Option opt, int* value) override;
  int SetOption(Option opt, int value) override;

  // Opens a new descriptor of `family` and `type` (closing a previous one).
  virtual bool Create(int family, int type);

 protected:
  void EnableEvents(uint8_t events) { enabled_events_ |= events; }
  void DisableEvents(uint8_t events) { enabled_events_ &= static_cast<uint8_t>(~events); }
  // Stores errno after a failed call (result < 0), else clears the error.
  void UpdateLastError(long result);

  PhysicalSocketServer* server_;
  int fd_;
  uint8_t enabled_events_ = 0;
  bool udp_ = false;
  int error_ = 0;
  ConnState state_;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_H_
