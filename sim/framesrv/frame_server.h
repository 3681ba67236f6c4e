// The frame server's link side: listens on 127.0.0.1, accepts the recognition
// process and exchanges "KX" messages with it (8-byte header: "KX", type as 16
// bits and payload length as 32 bits, big-endian). Blocking calls with
// time-outs, one client at a time; not thread-safe.
#ifndef SIM_FRAMESRV_FRAME_SERVER_H_
#define SIM_FRAMESRV_FRAME_SERVER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct KxMessage {
  uint16_t type = 0;
  std::vector<uint8_t> payload;
};

class FrameServer {
 public:
  static constexpr uint16_t kDefaultPort = 5261;
  static constexpr uint16_t kTypeStatus = 0;
  static constexpr uint16_t kTypeResult = 1;
  static constexpr uint16_t kTypeFrame = 2;

  enum class RecvResult { kMessage, kTimeout, kClosed, kInvalid };

  explicit FrameServer(uint16_t port = kDefaultPort) : port_(port) {}
  ~FrameServer();
  FrameServer(const FrameServer&) = delete;
  FrameServer& operator=(const FrameServer&) = delete;

  // Binds and listens. False (with a message on stderr) on failure.
  bool Listen();
  // Waits up to `timeout_ms` (-1: for ever) for a client; replaces a current one.
  bool Accept(int timeout_ms);
  bool HasClient() const { return client_ != -1; }
  // Sends one framed message / raw bytes to the client. False when it fails.
  bool SendMessage(uint16_t type, const void* payload, size_t length);
  bool SendBytes(const void* data, size_t length);
  // Waits up to `timeout_ms` for the next complete message from the client.
  // kClosed: the client went away (and is dropped); kInvalid: a bad header.
  RecvResult Receive(KxMessage* out, int timeout_ms);
  void CloseClient();
  // Closes the client and the listening socket.
  void Close();

  static std::vector<uint8_t> Frame(uint16_t type, const void* payload, size_t length);

 private:
  // Takes one complete message from the front of the input buffer.
  RecvResult TakeMessage(KxMessage* out);

  uint16_t port_;
  int listen_fd_ = -1;
  int client_ = -1;
  std::vector<uint8_t> in_;
};

#endif  // SIM_FRAMESRV_FRAME_SERVER_H_
