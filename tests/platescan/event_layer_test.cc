// The socket and event layer against real loopback sockets.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "async_socket.h"
#include "physical_socket_server.h"
#include "sigslot.h"

namespace {

using ipc_conn::AsyncSocket;
using ipc_conn::PhysicalSocketServer;
using ipc_conn::Socket;
using ipc_conn::SocketAddress;

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // Accepts one connection (waiting up to 5 s); returns the descriptor or -1.
  int Accept() {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  void Close() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Counts the events a socket delivers.
class EventCounter : public sigslot::has_slots<> {
 public:
  explicit EventCounter(AsyncSocket* s) {
    s->SignalReadEvent.connect(this, &EventCounter::OnRead);
    s->SignalWriteEvent.connect(this, &EventCounter::OnWrite);
    s->SignalConnectEvent.connect(this, &EventCounter::OnConnect);
    s->SignalCloseEvent.connect(this, &EventCounter::OnClose);
  }
  void OnRead(AsyncSocket*) { ++reads; }
  void OnWrite(AsyncSocket*) { ++writes; }
  void OnConnect(AsyncSocket*) { ++connects; }
  void OnClose(AsyncSocket*, int error) {
    ++closes;
    close_error = error;
  }
  int reads = 0, writes = 0, connects = 0, closes = 0, close_error = -1;
};

// Runs 10 ms passes until `done` or 500 passes.
template <typename Pred>
bool RunUntil(PhysicalSocketServer* ss, Pred done) {
  for (int i = 0; i < 500 && !done(); ++i) ss->Wait(10, true);
  return done();
}

// A client socket connected to a Listener, with the accepted peer descriptor.
struct ConnectedPair {
  PhysicalSocketServer ss;
  Listener listener;
  std::unique_ptr<AsyncSocket> client;
  std::unique_ptr<EventCounter> events;
  int peer = -1;

  bool Open() {
    client.reset(ss.CreateAsyncSocket(SOCK_STREAM));
    if (!client) return false;
    events = std::make_unique<EventCounter>(client.get());
    if (client->Connect(SocketAddress("127.0.0.1", listener.port())) != 0) return false;
    peer = listener.Accept();
    // Consume the one-shot connect and write events that connecting enables.
    return peer >= 0 && RunUntil(&ss, [&] { return events->writes == 1; }) &&
           client->GetState() == Socket::CS_CONNECTED;
  }
  ~ConnectedPair() {
    if (peer >= 0) close(peer);
  }
};

TEST(EventLayer, ConnectToClosedPortEndsRefused) {
  int port;
  {
    Listener gone;
    port = gone.port();
  }
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> s(ss.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_TRUE(s);
  EventCounter ev(s.get());
  const int r = s->Connect(SocketAddress("127.0.0.1", port));
  if (r == -1) {
    EXPECT_EQ(s->GetError(), ECONNREFUSED);
  } else {
    ASSERT_TRUE(RunUntil(&ss, [&] { return ev.closes > 0; }));
    EXPECT_EQ(ev.close_error, ECONNREFUSED);
    EXPECT_EQ(ev.connects, 0);
  }
  EXPECT_EQ(s->GetState(), Socket::CS_CLOSED);
}

TEST(EventLayer, SecondConnectFailsWithAlready) {
  Listener listener;
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> s(ss.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(s->Connect(SocketAddress("127.0.0.1", listener.port())), 0);
  EXPECT_EQ(s->Connect(SocketAddress("127.0.0.1", listener.port())), -1);
  EXPECT_EQ(s->GetError(), EALREADY);
}

TEST(EventLayer, UnresolvedAddressStaysConnecting) {
  PhysicalSocketServer ss;
  std::unique_ptr<AsyncSocket> s(ss.CreateAsyncSocket(SOCK_STREAM));
  SocketAddress addr("framesrv.local", 5261);
  EXPECT_TRUE(addr.IsUnresolvedIP());
  EXPECT_EQ(s->Connect(addr), 0);
  EXPECT_EQ(s->GetState(), Socket::CS_CONNECTING);
}

TEST(EventLayer, ReadIsReportedAgainOnlyAfterReceive) {
  ConnectedPair p;
  ASSERT_TRUE(p.Open());
  ASSERT_EQ(write(p.peer, "abc", 3), 3);
  ASSERT_TRUE(RunUntil(&p.ss, [&] { return p.events->reads == 1; }));
  ASSERT_EQ(write(p.peer, "def", 3), 3);
  for (int i = 0; i < 5; ++i) p.ss.Wait(10, true);
  EXPECT_EQ(p.events->reads, 1) << "read must stay disabled until Recv";
  char buf[16];
  EXPECT_EQ(p.client->Recv(buf, sizeof buf), 6);
  ASSERT_EQ(write(p.peer, "g", 1), 1);
  EXPECT_TRUE(RunUntil(&p.ss, [&] { return p.events->reads == 2; }));
  EXPECT_EQ(p.events->closes, 0);
}

TEST(EventLayer, PeerCloseIsDeliveredAsCloseNotRead) {
  ConnectedPair p;
  ASSERT_TRUE(p.Open());
  close(p.peer);
  p.peer = -1;
  ASSERT_TRUE(RunUntil(&p.ss, [&] { return p.events->closes == 1; }));
  EXPECT_EQ(p.events->reads, 0);
  EXPECT_EQ(p.events->close_error, 0);
  EXPECT_EQ(p.client->GetState(), Socket::CS_CLOSED);
}

TEST(EventLayer, ReceiveAfterPeerCloseFailsWithAgain) {
  ConnectedPair p;
  ASSERT_TRUE(p.Open());
  close(p.peer);
  p.peer = -1;
  pollfd pfd = {dynamic_cast<ipc_conn::Dispatcher*>(p.client.get())->GetDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  char buf[8];
  EXPECT_EQ(p.client->Recv(buf, sizeof buf), -1);
  EXPECT_EQ(p.client->GetError(), EAGAIN);
}

TEST(EventLayer, WaitWithNothingReadyReturns) {
  PhysicalSocketServer ss;
  auto done = std::async(std::launch::async, [&] { return ss.Wait(10, true); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(EventLayer, WakeUpFromAnotherThreadEndsUnboundedWait) {
  PhysicalSocketServer ss;
  auto done = std::async(std::launch::async, [&] { return ss.Wait(-1, true); });
  // Wake-ups before the wait starts are kept in the pipe, so one is enough.
  ss.WakeUp();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

// A byte on the signal descriptor (what a signal handler writes) ends a wait.
TEST(EventLayer, ByteOnSignalDescriptorEndsUnboundedWait) {
  PhysicalSocketServer ss;
  ASSERT_GE(ss.SignalWakeFd(), 0);
  auto done = std::async(std::launch::async, [&] { return ss.Wait(-1, true); });
  const char byte = 0;
  ASSERT_EQ(write(ss.SignalWakeFd(), &byte, 1), 1);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(ss.Wait(0, true)) << "the byte was consumed: the next wait just times out";
}

// The caller's lock is free while select blocks: another thread takes it and
// ends the wait. Without the release the other thread would get the lock only
// after the wait (and the caller) let go, and `taken` would still be false.
TEST(EventLayer, WaitReleasesTheCallersLockWhileBlocked) {
  PhysicalSocketServer ss;
  std::mutex mu;
  bool taken = false;
  std::unique_lock<std::mutex> lock(mu);
  std::thread other([&] {
    std::lock_guard<std::mutex> guard(mu);
    taken = true;
    ss.WakeUp();
  });
  EXPECT_TRUE(ss.Wait(-1, true, &lock));
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_TRUE(taken);
  lock.unlock();
  other.join();
}

TEST(EventLayer, ShortWriteAsksForWriteReadiness) {
  ConnectedPair p;
  ASSERT_TRUE(p.Open());
  // Far more than the kernel buffers hold: the write is cut short.
  std::vector<char> big(32 << 20, 'x');
  const int sent = p.client->Send(big.data(), big.size());
  ASSERT_GT(sent, 0);
  ASSERT_LT(static_cast<size_t>(sent), big.size());
  fcntl(p.peer, F_SETFL, O_NONBLOCK);
  std::vector<char> sink(1 << 20);
  EXPECT_TRUE(RunUntil(&p.ss, [&] {
    while (read(p.peer, sink.data(), sink.size()) > 0) {
    }
    return p.events->writes == 2;
  }));
}

TEST(EventLayer, WriteToClosedPeerFailsWithoutSignal) {
  ConnectedPair p;
  ASSERT_TRUE(p.Open());
  close(p.peer);
  p.peer = -1;
  int r = 0;
  for (int i = 0; i < 100 && r >= 0; ++i) {
    r = p.client->Send("data", 4);
    if (r >= 0) p.ss.Wait(10, false);
  }
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(p.client->GetError() == EPIPE || p.client->GetError() == ECONNRESET)
      << p.client->GetError();
}

TEST(EventLayer, DescriptorAboveSelectLimitIsRefused) {
  rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_max < FD_SETSIZE + 16) GTEST_SKIP() << "descriptor limit too low";
  const rlimit saved = lim;
  lim.rlim_cur = FD_SETSIZE + 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  // Occupy every descriptor below the limit: the next ones land above it.
  std::vector<int> fillers;
  int fd;
  do {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fillers.push_back(fd);
  } while (fd >= 0 && fd < FD_SETSIZE - 1);
  ASSERT_EQ(fd, FD_SETSIZE - 1);
  PhysicalSocketServer ss;  // its wake-up pipe also lands above the limit
  std::unique_ptr<AsyncSocket> s(ss.CreateAsyncSocket(SOCK_STREAM));
  EXPECT_EQ(s, nullptr);
  EXPECT_TRUE(ss.Wait(10, true)) << "the loop keeps running without the refused descriptors";
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
