// The process's view of the link to the frame server: connects, runs the
// link's event loop, hands frame messages (type 2) to the worker and sends
// status (type 0) and result (type 1) messages.
//
// Thread safety: Send and IsConnected are called by the worker while the main
// thread runs Reconnect and RunOnce; one mutex serialises all four. RunOnce
// releases it while the loop blocks in select, so a worker's Send waits only
// for event delivery in progress, never for a pass to end; a Send that leaves
// bytes queued wakes the loop to watch for writability.
#ifndef PLATESCAN_ALG_PROC_MESSAGE_CLIENT_H_
#define PLATESCAN_ALG_PROC_MESSAGE_CLIENT_H_

#include <memory>
#include <mutex>

#include "ipc_client.h"
#include "ipc_event_observer.h"

class AlgProcLPRThread;

class AlgProcMessageClient : public ipc_conn::IpcEventObserver {
 public:
  static constexpr int kMsgFrame = 2;

  AlgProcMessageClient();
  virtual ~AlgProcMessageClient();
  AlgProcMessageClient(const AlgProcMessageClient&) = delete;
  AlgProcMessageClient& operator=(const AlgProcMessageClient&) = delete;

  // Stores the peer and the worker (not owned), replaces the link and makes one
  // connection attempt. Returns true whatever the attempt gave.
  bool Init(const char* address, int port, AlgProcLPRThread* worker);
  // Starts a connection attempt and runs the loop for 10 ms. Returns false
  // (logged) when the attempt fails at once; true means it has started.
  bool Reconnect();
  bool IsConnected();
  // One pass of the link's event loop, `ms` milliseconds (ended early by a
  // byte on SignalWakeFd).
  void RunOnce(int ms);
  // See PhysicalSocketServer::SignalWakeFd; -1 before Init.
  int SignalWakeFd();
  // Queues one message. Returns false (logged, message dropped) when the link
  // is down or the send buffer has no room.
  virtual bool Send(int type, const void* payload, int length);
  // The messages Sent between HoldWrites and ReleaseWrites leave in one write
  // (see IpcBase::HoldWrites). Both do nothing without a link.
  void HoldWrites();
  void ReleaseWrites();

  // Frame messages go to the worker; anything else is logged and dropped.
  void OnMessage(const void* payload, int length, int type) override;

 private:
  void RunOnceLocked(int ms);
  // Wakes the worker for a frame accepted during the pass, once the pass has
  // released mu_ (the worker's first act is a Send, which takes it).
  void WakeWorkerIfAccepted();

  std::mutex mu_;
  std::unique_ptr<ipc_conn::IpcClient> link_;
  AlgProcLPRThread* worker_ = nullptr;
  char address_[32] = {};
  int port_ = 0;
  // Main thread only: inside RunOnce, and a frame accepted there not yet woken for.
  bool in_pass_ = false;
  bool frame_accepted_ = false;
};

#endif  // PLATESCAN_ALG_PROC_MESSAGE_CLIENT_H_
