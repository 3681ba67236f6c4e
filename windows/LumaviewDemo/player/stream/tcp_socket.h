// TcpSocket: a TCP connection with time-outs on every wait, cancellable from any thread. The
// same code runs on Winsock and on BSD sockets. Every wait also watches a loopback UDP socket
// of its own ("waker"): Cancel() sends it one byte, so a thread blocked in Connect, Send or
// Receive returns kCancelled at once, and every later call does too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

enum class SocketStatus { kOk, kTimeout, kCancelled, kClosed, kRefused, kUnreachable, kError };

class TcpSocket {
 public:
#ifdef _WIN32
  using Handle = uintptr_t;  // SOCKET, without making every includer take winsock2.h
#else
  using Handle = int;
#endif

  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves `host` and connects to the first address that answers within `timeout_ms`.
  // kOk connected; kRefused: the host answered with a reset; kUnreachable: no address, no
  // route or no answer in time; kCancelled; kError: the sockets could not be made.
  SocketStatus Connect(const std::string& host, uint16_t port, int timeout_ms);

  // Sends all `size` bytes, waiting at most `timeout_ms` for room each time. kOk, kTimeout,
  // kClosed (the peer is gone), kCancelled.
  SocketStatus SendAll(const void* data, size_t size, int timeout_ms);

  // Receives between 1 and `size` bytes into `data`, waiting at most `timeout_ms` for them;
  // sets *received. kOk, kTimeout, kClosed (end of stream or reset), kCancelled.
  SocketStatus Receive(void* data, size_t size, size_t* received, int timeout_ms);

  // Makes the current and every later wait return kCancelled. Safe from any thread, also
  // while another thread is inside a call of this object.
  void Cancel();

  bool cancelled() const { return cancelled_.load(); }

 private:
  enum class Ready { kYes, kTimeout, kCancelled, kError };
  Ready Wait(bool for_write, int timeout_ms);
  SocketStatus ConnectOne(const void* address, int address_length, int family, int timeout_ms);
  bool MakeWaker();
  void CloseSocket();

  Handle socket_;
  Handle waker_;
  bool network_started_ = false;
  std::atomic<bool> cancelled_{false};
};
