#include "ipc_base.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "kxlogging.h"

namespace ipc_conn {

IpcBase::IpcBase(IpcEventObserver* observer) : observer_(observer) {}

IpcBase::~IpcBase() {
  disconnect_all();
  if (socket_) closed_.push_back(socket_);
  socket_ = nullptr;
  DestroyClosedSockets();
}

bool IpcBase::IsConnected() const {
  return socket_ != nullptr && socket_->GetState() == Socket::CS_CONNECTED;
}

void IpcBase::EncodeHeader(uint16_t type, uint32_t length, uint8_t out[kHeaderSize]) {
  out[0] = 'K';
  out[1] = 'X';
  out[2] = static_cast<uint8_t>(type >> 8);
  out[3] = static_cast<uint8_t>(type);
  out[4] = static_cast<uint8_t>(length >> 24);
  out[5] = static_cast<uint8_t>(length >> 16);
  out[6] = static_cast<uint8_t>(length >> 8);
  out[7] = static_cast<uint8_t>(length);
}

IpcBase::ParseResult IpcBase::ParseFront(const uint8_t* data, size_t size, uint16_t* type,
                                         uint32_t* length) {
  if ((size >= 1 && data[0] != 'K') || (size >= 2 && data[1] != 'X')) {
    return ParseResult::kInvalid;
  }
  if (size < kHeaderSize) return ParseResult::kNeedMore;
  *type = static_cast<uint16_t>((data[2] << 8) | data[3]);
  *length = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
            (static_cast<uint32_t>(data[6]) << 8) | data[7];
  if (*length > kMaxPayload) return ParseResult::kInvalid;
  if (size < kHeaderSize + *length) return ParseResult::kNeedMore;
  return ParseResult::kMessage;
}

bool IpcBase::Send(const void* payload, int length, int type) {
  if (length < 0 || (length > 0 && payload == nullptr)) return false;
  if (send_buf_.size() + static_cast<size_t>(length) + kHeaderSize > kMaxSendBuffer) return false;
  const bool was_empty = send_buf_.empty();
  uint8_t header[kHeaderSize];
  EncodeHeader(static_cast<uint16_t>(type), static_cast<uint32_t>(length), header);
  send_buf_.insert(send_buf_.end(), header, header + kHeaderSize);
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  send_buf_.insert(send_buf_.end(), bytes, bytes + length);
  if (!was_empty) return true;
  if (hold_writes_) {
    write_on_release_ = true;
  } else if (IsConnected()) {
    // A connecting socket gets its writable event once connected; the queue waits for it.
    OnWrite(socket_);
  }
  return true;
}

void IpcBase::ReleaseWrites() {
  hold_writes_ = false;
  const bool write = write_on_release_;
  write_on_release_ = false;
  if (write && IsConnected()) OnWrite(socket_);
}

void IpcBase::RunOnce(int ms, std::unique_lock<std::mutex>* unlock,
                      const std::function<void()>& released) {
  server_.Wait(ms, true, unlock, released);
  DestroyClosedSockets();
}

void IpcBase::Attach(AsyncSocket* socket) {
  socket_ = socket;
  send_buf_.clear();
  recv_buf_.clear();
  socket->SignalConnectEvent.connect(this, &IpcBase::OnConnect);
  socket->SignalReadEvent.connect(this, &IpcBase::OnRead);
  socket->SignalWriteEvent.connect(this, &IpcBase::OnWrite);
  socket->SignalCloseEvent.connect(this, &IpcBase::OnClose);
}

void IpcBase::OnConnect(AsyncSocket* /*socket*/) {}

void IpcBase::OnRead(AsyncSocket* socket) {
  if (socket != socket_) return;
  uint8_t chunk[kReadChunk];
  const int n = socket->Recv(chunk, sizeof chunk);
  if (n < 0) {
    OnClose(socket, socket->GetError());
    return;
  }
  recv_buf_.insert(recv_buf_.end(), chunk, chunk + n);
  if (!DeliverMessages()) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "invalid message header received, closing link");
    OnClose(socket, EPROTO);
  }
}

bool IpcBase::DeliverMessages() {
  size_t offset = 0;
  bool valid = true;
  while (true) {
    uint16_t type = 0;
    uint32_t length = 0;
    const ParseResult r =
        ParseFront(recv_buf_.data() + offset, recv_buf_.size() - offset, &type, &length);
    if (r == ParseResult::kNeedMore) break;
    if (r == ParseResult::kInvalid) {
      valid = false;
      break;
    }
    const uint8_t* payload = recv_buf_.data() + offset + kHeaderSize;
    observer_->OnMessage(payload, static_cast<int>(length), type);
    offset += kHeaderSize + length;
  }
  recv_buf_.erase(recv_buf_.begin(), recv_buf_.begin() + static_cast<ptrdiff_t>(offset));
  return valid;
}

void IpcBase::OnWrite(AsyncSocket* socket) {
  if (socket != socket_ || send_buf_.empty()) return;
  const int n = socket->Send(send_buf_.data(), send_buf_.size());
  if (n < 0) {
    send_buf_.clear();
    OnClose(socket, socket->GetError());
    return;
  }
  send_buf_.erase(send_buf_.begin(), send_buf_.begin() + n);
}

void IpcBase::OnClose(AsyncSocket* socket, int /*error*/) {
  if (std::find(closed_.begin(), closed_.end(), socket) == closed_.end()) {
    closed_.push_back(socket);
  }
  if (socket == socket_) {
    socket_ = nullptr;
    send_buf_.clear();
    recv_buf_.clear();
  }
  // Closing now keeps a dead descriptor out of the rest of this Wait; the object
  // itself is destroyed only after the event delivery has returned.
  socket->Close();
}

void IpcBase::DestroyClosedSockets() {
  std::list<AsyncSocket*> closed;
  closed.swap(closed_);
  for (AsyncSocket* socket : closed) {
    server_.CloseSocket(socket);
    delete socket;
  }
}

}  // namespace ipc_conn
