// A select-based event loop over a list of dispatchers.
//
// The loop, its dispatchers and their signals belong to the thread that calls
// Wait. WakeUp may be called from any thread. The recursive mutex guards only
// the dispatcher list, so handlers may add or remove dispatchers while a pass
// is delivering events; a removal can at most postpone a later dispatcher's
// events to the next pass.
#ifndef PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_SERVER_H_
#define PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_SERVER_H_

#include <stddef.h>
#include <sys/select.h>

#include <functional>
#include <mutex>
#include <vector>

#include "async_socket.h"
#include "dispatcher.h"

namespace ipc_conn {

class Signaler;

class PhysicalSocketServer {
 public:
  PhysicalSocketServer();
  virtual ~PhysicalSocketServer();
  PhysicalSocketServer(const PhysicalSocketServer&) = delete;
  PhysicalSocketServer& operator=(const PhysicalSocketServer&) = delete;

  // A plain socket that the loop does not watch; null on failure.
  virtual Socket* CreateSocket(int type);
  virtual Socket* CreateSocket(int family, int type);
  // A watched, non-blocking socket (IPv4 for the one-argument form); null on
  // failure. The caller owns it.
  virtual AsyncSocket* CreateAsyncSocket(int type);
  virtual AsyncSocket* CreateAsyncSocket(int family, int type);
  // Unregisters and closes `socket` (does not destroy it). Null is ignored.
  virtual void CloseSocket(AsyncSocket* socket);

  // Runs passes of select and event delivery until `cms` milliseconds have
  // passed (-1: without limit) or WakeUp is called. With `process_io` false only
  // the wake-up is watched. Returns false when select fails (other than EINTR).
  // With `unlock` given, that lock of the caller is released while select
  // blocks and taken again before events are delivered, so other threads may
  // use what it guards meanwhile (and call WakeUp when the loop must look at
  // new interest, e.g. bytes left to send). `released`, when given, runs each
  // time just before select blocks, after `unlock` was released: the place to
  // wake a thread that will want that lock.
  virtual bool Wait(int cms, bool process_io, std::unique_lock<std::mutex>* unlock = nullptr,
                    const std::function<void()>& released = nullptr);
  // Ends a Wait in progress after its current pass. Callable from any thread.
  virtual void WakeUp();
  // A descriptor to which one byte written from a signal handler ends a Wait
  // like WakeUp; -1 when the wake-up pipe could not be made.
  int SignalWakeFd() const;

  void Add(Dispatcher* dispatcher);
  void Remove(Dispatcher* dispatcher);
  // Wraps an accepted descriptor in a registered socket; null (descriptor
  // closed) when it cannot be watched.
  AsyncSocket* WrapSocket(int fd);

 private:
  // Fills the sets from the dispatchers; returns the highest descriptor or -1.
  int BuildFdSets(bool process_io, fd_set* readfds, fd_set* writefds);
  void DeliverEvents(fd_set* readfds, fd_set* writefds);
  uint32_t ReadyEvents(Dispatcher* dispatcher, bool readable, bool writable, int* error);

  std::vector<Dispatcher*> dispatchers_;
  std::vector<size_t*> iterators_;
  Signaler* signal_wakeup_ = nullptr;
  std::recursive_mutex crit_;
  bool keep_waiting_ = false;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_PHYSICAL_SOCKET_SERVER_H_
