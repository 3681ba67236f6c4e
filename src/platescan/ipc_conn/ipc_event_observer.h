// Receives the messages that an IpcBase parses from its connection.
#ifndef PLATESCAN_IPC_CONN_IPC_EVENT_OBSERVER_H_
#define PLATESCAN_IPC_CONN_IPC_EVENT_OBSERVER_H_

namespace ipc_conn {

class IpcEventObserver {
 public:
  // `payload` points at `length` bytes valid only during the call.
  virtual void OnMessage(const void* payload, int length, int type) = 0;

 protected:
  ~IpcEventObserver() = default;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_IPC_EVENT_OBSERVER_H_
