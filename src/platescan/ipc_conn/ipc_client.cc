#include "ipc_client.h"

#include <sys/socket.h>

namespace ipc_conn {

IpcClient::IpcClient(IpcEventObserver* observer) : IpcBase(observer) {}

IpcClient::~IpcClient() = default;

bool IpcClient::Connect(const SocketAddress& addr) {
  if (socket_) OnClose(socket_, 0);
  DestroyClosedSockets();
  AsyncSocket* socket = server_.CreateAsyncSocket(AF_INET, SOCK_STREAM);
  if (!socket) return false;
  // A result is followed at once by its status word: without this the second
  // small write waits for the peer's delayed acknowledgement (Nagle).
  socket->SetOption(Socket::OPT_NODELAY, 1);
  Attach(socket);
  if (socket->Connect(addr) != 0) {
    socket_ = nullptr;
    server_.CloseSocket(socket);
    delete socket;
    return false;
  }
  return true;
}

}  // namespace ipc_conn
