// A socket that reports readiness through signals, emitted on the thread that
// runs its socket server's Wait.
#ifndef PLATESCAN_IPC_CONN_ASYNC_SOCKET_H_
#define PLATESCAN_IPC_CONN_ASYNC_SOCKET_H_

#include "sigslot.h"
#include "socket.h"

namespace ipc_conn {

class AsyncSocket : public Socket {
 public:
  AsyncSocket* Accept(SocketAddress* from) override = 0;

  sigslot::signal1<AsyncSocket*> SignalReadEvent;
  sigslot::signal1<AsyncSocket*> SignalWriteEvent;
  sigslot::signal1<AsyncSocket*> SignalConnectEvent;
  // The int is the socket error that ended the connection (0 for an orderly close).
  sigslot::signal2<AsyncSocket*, int> SignalCloseEvent;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_ASYNC_SOCKET_H_
