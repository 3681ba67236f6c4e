// A framed message connection over one asynchronous socket at a time.
//
// Wire format: an 8-byte header, magic "KX", the message type as 16 bits and
// the payload length as 32 bits, both big-endian, then the payload. A payload
// over 4096 bytes is never delivered; the send buffer never holds more than
// 4096 bytes, headers included.
//
// Not thread-safe: the owner serialises every call (including RunOnce, which
// runs the event handlers).
#ifndef PLATESCAN_IPC_CONN_IPC_BASE_H_
#define PLATESCAN_IPC_CONN_IPC_BASE_H_

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <mutex>
#include <vector>

#include "async_socket.h"
#include "ipc_event_observer.h"
#include "physical_socket_server.h"
#include "sigslot.h"
#include "socket_address.h"

namespace ipc_conn {

class IpcBase : public sigslot::has_slots<> {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kMaxPayload = 4096;
  static constexpr size_t kMaxSendBuffer = 4096;
  static constexpr size_t kReadChunk = 256;

  enum class ParseResult { kNeedMore, kMessage, kInvalid };

  explicit IpcBase(IpcEventObserver* observer);
  ~IpcBase() override;

  virtual bool Connect(const SocketAddress& /*addr*/) { return true; }
  // True when there is a current socket and it is connected.
  bool IsConnected() const;
  // Frames and queues one message; writes at once when nothing was queued and
  // the socket is connected (unless writes are held). Returns false, changing
  // nothing, when the message would take the send buffer over 4096 bytes.
  bool Send(const void* payload, int length, int type);
  // Between HoldWrites and ReleaseWrites, Send only queues; ReleaseWrites then
  // makes the write the first of those Sends would have made, so messages that
  // belong together leave in one segment. Bytes and order are unchanged.
  void HoldWrites() { hold_writes_ = true; }
  void ReleaseWrites();
  bool WritesHeld() const { return hold_writes_; }
  // One Wait of the event loop (`ms` milliseconds, input/output on), then
  // destroys the sockets closed meanwhile. With `unlock`, see
  // PhysicalSocketServer::Wait (`released` too).
  void RunOnce(int ms, std::unique_lock<std::mutex>* unlock = nullptr,
               const std::function<void()>& released = nullptr);
  // Ends a RunOnce in progress; any thread.
  void WakeUp() { server_.WakeUp(); }
  int SignalWakeFd() const { return server_.SignalWakeFd(); }

  size_t PendingSendBytes() const { return send_buf_.size(); }
  size_t PendingReceiveBytes() const { return recv_buf_.size(); }

  static void EncodeHeader(uint16_t type, uint32_t length, uint8_t out[kHeaderSize]);
  // Looks at the front of `data`: a complete message (type, length filled), not
  // enough bytes yet, or bytes that cannot start a message (wrong magic or a
  // length over 4096).
  static ParseResult ParseFront(const uint8_t* data, size_t size, uint16_t* type, uint32_t* length);

 protected:
  // Makes `socket` current and connects its signals to the handlers.
  void Attach(AsyncSocket* socket);
  void OnConnect(AsyncSocket* socket);
  void OnRead(AsyncSocket* socket);
  void OnWrite(AsyncSocket* socket);
  // Closes `socket` and queues it for destruction; when it is the current
  // socket, the link is down and both buffers are emptied.
  void OnClose(AsyncSocket* socket, int error);
  void DestroyClosedSockets();

  PhysicalSocketServer server_;
  AsyncSocket* socket_ = nullptr;
  std::list<AsyncSocket*> closed_;
  std::vector<uint8_t> send_buf_;
  std::vector<uint8_t> recv_buf_;
  IpcEventObserver* observer_;

 private:
  // Delivers every complete message at the front of the receive buffer.
  // Returns false when the buffer holds bytes that cannot start a message.
  bool DeliverMessages();

  bool hold_writes_ = false;
  // A held Send found the buffer empty: ReleaseWrites writes.
  bool write_on_release_ = false;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_IPC_BASE_H_
