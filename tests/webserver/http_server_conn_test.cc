// The HTTP server's connections over real sockets: a reply larger than the
// socket takes at once arrives whole and in order; and the deadlines, with
// several connections at once in different phases: each ends at its own limit, in the order the limits
// give, a body that keeps arriving is not cut off, a held request has no
// deadline, and a closing connection waits for its peer only while the peer
// is not silent.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"
#include "http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// One client socket and what it has seen.
struct Client {
  explicit Client(const char* n) : name(n) {}
  const char* name;
  int fd = -1;
  std::string received;
  bool closed = false;
  int closed_as = 0;  // the how-manieth to see its connection close

  void SendText(const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()))
        << name;
  }
  // Reads what is there without waiting; notes the close.
  void Drain(int* closes) {
    pollfd p{fd, POLLIN, 0};
    while (!closed && poll(&p, 1, 0) == 1) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        closed = true;
        closed_as = ++*closes;
      } else {
        received.append(buf, static_cast<size_t>(n));
      }
    }
  }
};

class HttpServerConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetDeadlines(kHeaderMs, kIdleMs, kProgressMs);
    ASSERT_TRUE(server_.Bind("0", [this](webserver::HttpConnection& nc, int ev,
                                         const webserver::HttpEventData& data) {
      if (ev != webserver::HTTP_EV_REQUEST) return;
      if (data.request->uri == "/hold") {
        holds_.push_back(nc.Defer());
        return;
      }
      if (data.request->uri == "/big") {
        nc.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big_.size()) + "\r\n\r\n");
        nc.Send(big_);
        return;
      }
      nc.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }));
  }
  void TearDown() override {
    for (Client* c : clients_) close(c->fd);
  }

  size_t OpenConnections() {
    size_t n = 0;
    server_.ForEachConnection([&n](webserver::HttpConnection&) { ++n; });
    return n;
  }
  void Open(Client* c) {
    c->fd = webtest::ConnectLoopback(server_.port());
    ASSERT_GE(c->fd, 0) << c->name;
    clients_.push_back(c);
  }
  // Serves for `ms`, calling `each` every pass; returns early once `done`.
  template <typename Each, typename Done>
  void Serve(int ms, Each each, Done done) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && !done()) {
      server_.Poll(10);
      for (Client* c : clients_) c->Drain(&closes_);
      each();
    }
  }

  static constexpr int kHeaderMs = 300;
  static constexpr int kIdleMs = 900;
  static constexpr int kProgressMs = 600;
  // Well past the two-second silence a closing connection waits for.
  static constexpr int kPatienceMs = 15000;

  const std::string big_ = [] {
    std::string b(8 << 20, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 23);
    return b;
  }();
  webserver::HttpServer server_;
  std::vector<std::shared_ptr<webserver::DeferredReply>> holds_;
  std::vector<Client*> clients_;
  int closes_ = 0;
};

TEST_F(HttpServerConnections, EachConnectionEndsAtItsOwnLimit) {
  Client silent{"silent"};      // never sends: header deadline
  Client idle{"idle"};          // one answered request, then nothing: idle deadline
  Client held{"held"};          // its request is held: no deadline
  Client trickle{"trickle"};    // a body a byte at a time, then it stops
  for (Client* c : {&silent, &idle, &held, &trickle}) Open(c);
  idle.SendText("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  held.SendText("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  trickle.SendText("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");

  // The body keeps coming for longer than the progress limit: never cut off.
  auto next_byte = Clock::now();
  int sent = 0;
  Serve(
      kProgressMs * 3,
      [&] {
        if (Clock::now() < next_byte) return;
        trickle.SendText("b");
        ++sent;
        next_byte += std::chrono::milliseconds(kProgressMs / 6);
      },
      [] { return false; });
  EXPECT_FALSE(trickle.closed) << "after " << sent << " body bytes";
  EXPECT_TRUE(silent.closed);

  Serve(kPatienceMs, [] {}, [&] { return trickle.closed; });
  EXPECT_TRUE(idle.closed);
  EXPECT_TRUE(trickle.closed);
  EXPECT_FALSE(held.closed);
  EXPECT_EQ(silent.received, "");
  EXPECT_EQ(idle.received, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(trickle.received, "");
  // Silent (header limit) first, then idle, and the stopped body last (its
  // progress limit counted from its last byte).
  EXPECT_EQ(silent.closed_as, 1);
  EXPECT_EQ(idle.closed_as, 2);
  EXPECT_EQ(trickle.closed_as, 3);
}

// The client reads nothing at first, so the socket takes only part of the
// reply; the rest follows as it reads, and the next request on the
// connection is answered after it.
TEST_F(HttpServerConnections, AReplyLargerThanTheSocketTakesArrivesWhole) {
  Client slow{"slow"};
  Open(&slow);
  slow.SendText("GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 20; ++i) server_.Poll(10);  // the reply meets a full socket
  const std::string want = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big_.size()) +
                           "\r\n\r\n" + big_ + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  Serve(kPatienceMs, [] {}, [&] { return slow.received.size() >= want.size() || slow.closed; });
  EXPECT_FALSE(slow.closed);
  ASSERT_EQ(slow.received.size(), want.size());
  EXPECT_TRUE(slow.received == want) << "the bytes differ";
}

// After a reply that closes the connection the server reads on until its
// peer closes too, has been silent for two seconds, or (not here) has sent
// too much for too long: the peer that keeps sending keeps it open longer.
TEST_F(HttpServerConnections, AClosingConnectionWaitsWhileItsPeerSends) {
  Client quiet{"quiet"};
  Client chatty{"chatty"};
  Client polite{"polite"};
  for (Client* c : {&quiet, &chatty, &polite}) Open(c);
  for (Client* c : {&quiet, &chatty, &polite}) {
    c->SendText("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  Serve(kPatienceMs, [] {}, [&] { return quiet.closed && chatty.closed && polite.closed; });
  ASSERT_EQ(OpenConnections(), 3u) << "each waits for its peer after the reply";
  shutdown(polite.fd, SHUT_WR);
  Serve(kPatienceMs, [] {}, [&] { return OpenConnections() == 2; });
  EXPECT_EQ(OpenConnections(), 2u) << "the peer that closed is let go";

  // Past the quiet peer's two seconds of silence, while the other sends on.
  auto next = Clock::now();
  Serve(
      3500,
      [&] {
        if (Clock::now() < next) return;
        chatty.SendText("more");
        next += std::chrono::milliseconds(300);
      },
      [] { return false; });
  EXPECT_EQ(OpenConnections(), 1u) << "the quiet one has gone, the chatty one not";
  Serve(kPatienceMs, [] {}, [&] { return OpenConnections() == 0; });
  EXPECT_EQ(OpenConnections(), 0u);
  for (Client* c : {&quiet, &chatty, &polite}) {
    EXPECT_EQ(c->received, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << c->name;
  }
}

// A kept connection that sends its next request within the idle limit is
// served again and again.
TEST_F(HttpServerConnections, ARequestInTimeKeepsAConnectionOpen) {
  const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  Client kept{"kept"};
  Open(&kept);
  for (int i = 0; i < 4; ++i) {
    kept.SendText("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    const size_t want = (i + 1) * kReply.size();
    Serve(kPatienceMs, [] {}, [&] { return kept.received.size() >= want || kept.closed; });
    // Idle for about two thirds of the idle limit before the next request.
    Serve(kIdleMs * 2 / 3, [] {}, [] { return false; });
  }
  EXPECT_FALSE(kept.closed);
  EXPECT_EQ(kept.received.size(), 4 * kReply.size());
}

}  // namespace
