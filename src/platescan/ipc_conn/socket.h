// The abstract socket interface of ipc_conn. Operations return int results
// where -1 means failure; the reason is then available from GetError().
#ifndef PLATESCAN_IPC_CONN_SOCKET_H_
#define PLATESCAN_IPC_CONN_SOCKET_H_

#include <stddef.h>
#include <stdint.h>

#include "socket_address.h"

namespace ipc_conn {

class Socket {
 public:
  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };
  // Option numbers for GetOption / SetOption.
  enum Option {
    OPT_DONTFRAGMENT = 0,  // IP_MTU_DISCOVER, level IPPROTO_IP
    OPT_RCVBUF = 1,        // SO_RCVBUF
    OPT_SNDBUF = 2,        // SO_SNDBUF
    OPT_NODELAY = 3,       // TCP_NODELAY
  };

  virtual ~Socket() = default;
  virtual SocketAddress GetLocalAddress() const = 0;
  virtual SocketAddress GetRemoteAddress() const = 0;
  virtual int Bind(const SocketAddress& addr) = 0;
  virtual int Connect(const SocketAddress& addr) = 0;
  virtual int Send(const void* data, size_t len) = 0;
  virtual int SendTo(const void* data, size_t len, const SocketAddress& addr) = 0;
  virtual int Recv(void* buffer, size_t len) = 0;
  virtual int RecvFrom(void* buffer, size_t len, SocketAddress* from) = 0;
  virtual int Listen(int backlog) = 0;
  virtual Socket* Accept(SocketAddress* from) = 0;
  virtual int Close() = 0;
  virtual int GetError() const = 0;
  virtual void SetError(int error) = 0;
  virtual ConnState GetState() const = 0;
  virtual int EstimateMTU(uint16_t* mtu) = 0;
  virtual int GetOption(Option opt, int* value) = 0;
  virtual int SetOption(Option opt, int value) = 0;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_SOCKET_H_
