// What the event loop polls: a descriptor, the events it wants, and the
// handlers that receive the events found ready.
#ifndef PLATESCAN_IPC_CONN_DISPATCHER_H_
#define PLATESCAN_IPC_CONN_DISPATCHER_H_

#include <stdint.h>

namespace ipc_conn {

// Event bits: a dispatcher's requested events and the events delivered to it.
enum DispatcherEvent : uint8_t {
  DE_READ = 1,
  DE_WRITE = 2,
  DE_CONNECT = 4,
  DE_CLOSE = 8,
  DE_ACCEPT = 16,
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual uint32_t GetRequestedEvents() = 0;
  // Called before OnEvent with the same bits, to update state.
  virtual void OnPreEvent(uint32_t events) = 0;
  virtual void OnEvent(uint32_t events, int error) = 0;
  // The descriptor to watch; -1 when there is none.
  virtual int GetDescriptor() = 0;
  // True when a readable descriptor is readable because the peer closed it.
  virtual bool IsDescriptorClosed() = 0;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_DISPATCHER_H_
