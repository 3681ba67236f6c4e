// The connecting side of a framed message link.
#ifndef PLATESCAN_IPC_CONN_IPC_CLIENT_H_
#define PLATESCAN_IPC_CONN_IPC_CLIENT_H_

#include "ipc_base.h"

namespace ipc_conn {

class IpcClient : public IpcBase {
 public:
  explicit IpcClient(IpcEventObserver* observer);
  ~IpcClient() override;

  // Starts a non-blocking connection attempt on a new socket, with empty
  // buffers. An earlier socket that is still current (an attempt that never
  // completed) is closed first. Returns false when the socket cannot be created
  // or the connect fails at once; true means the attempt has started.
  bool Connect(const SocketAddress& addr) override;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_IPC_CLIENT_H_
