// A pipe that the event loop watches and that any thread can signal.
#ifndef PLATESCAN_IPC_CONN_EVENT_DISPATCHER_H_
#define PLATESCAN_IPC_CONN_EVENT_DISPATCHER_H_

#include <mutex>

#include "dispatcher.h"

namespace ipc_conn {

class PhysicalSocketServer;

class EventDispatcher : public Dispatcher {
 public:
  // Creates the pipe and registers with `server` (logs and stays unregistered
  // when the pipe cannot be created).
  explicit EventDispatcher(PhysicalSocketServer* server);
  ~EventDispatcher() override;

  // Makes the pipe readable until the loop's next pass. Callable from any thread;
  // signals made before that pass are merged into one.
  virtual void Signal();
  // The pipe's write end: one byte written to it (from a signal handler too,
  // where Signal may not be called) has the effect of Signal.
  int SignalFd() const { return fds_[1]; }

  uint32_t GetRequestedEvents() override { return DE_READ; }
  // Drains the pipe and clears the signalled mark.
  void OnPreEvent(uint32_t events) override;
  void OnEvent(uint32_t events, int error) override;
  int GetDescriptor() override { return fds_[0]; }
  bool IsDescriptorClosed() override { return false; }

 protected:
  PhysicalSocketServer* server_;
  int fds_[2] = {-1, -1};
  bool signaled_ = false;
  std::recursive_mutex mu_;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_EVENT_DISPATCHER_H_
