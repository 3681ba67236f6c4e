// The HTTP server's connections over real sockets: a reply larger than the
// socket takes at once arrives whole and in order; and the deadlines, with
// several connections at once in different phases: each ends at its own limit, in the order the
// limits give, a body that keeps arriving at the minimum rate is not cut off, one slower is, a held
// request has no deadline, and a closing connection waits for its peer only while the peer is not
// silent, and never past the linger bound. Then the per-address connection cap, the header checks,
// the "100 Continue" gate and the websocket limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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
      if (data.request->uri == "/echo") {
        nc.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.request->body.size()) +
                "\r\n\r\n" + data.request->body);
        return;
      }
      if (data.request->uri == "/big") {
        nc.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big_.size()) + "\r\n\r\n");
        nc.Send(big_);
        return;
      }
      nc.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }));
    // Upgrades to /ws are granted, tagged with their query.
    server_.SetWebsocketGate([](webserver::HttpConnection& nc, const webserver::HttpRequest& r,
                                std::function<void(bool)> verdict) {
      nc.websocket_tag() = r.query;
      verdict(r.uri == "/ws");
    });
    server_.SetContinueGate([](webserver::HttpConnection&, const webserver::HttpRequest& r) {
      return r.uri != "/locked";
    });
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
  // Connects from the loopback address `from` (127.0.0.0/8), with a small
  // receive buffer when `rcvbuf` > 0.
  void OpenFrom(Client* c, const char* from, int rcvbuf = 0) {
    c->fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(c->fd, 0);
    clients_.push_back(c);
    if (rcvbuf > 0) setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    ASSERT_EQ(bind(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c->name;
    a.sin_port = htons(server_.port());
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c->name;
  }
  // Upgrades `c` to a websocket tagged `tag`; true once the 101 is in.
  bool Upgrade(Client* c, const std::string& tag) {
    c->SendText("GET /ws?" + tag +
                " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    Serve(
        kPatienceMs, [] {},
        [&] { return c->closed || c->received.find("\r\n\r\n") != std::string::npos; });
    return c->received.rfind("HTTP/1.1 101", 0) == 0;
  }
  // A client frame (masked, with a zero mask) of a short payload.
  static std::string ClientFrame(unsigned char opcode, const std::string& payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    f += static_cast<char>(0x80 | payload.size());
    f += std::string(4, '\0');
    return f + payload;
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
  Client trickle{"trickle"};    // a body at the minimum rate, then it stops
  Client dribble{"dribble"};    // a body a byte at a time: below the minimum rate
  for (Client* c : {&silent, &idle, &held, &trickle, &dribble}) Open(c);
  idle.SendText("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  held.SendText("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  trickle.SendText("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n");
  dribble.SendText("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");

  // Both bodies keep coming for longer than the progress window; only the
  // one bringing kMinBodyBytesPerWindow per window is never cut off.
  const std::string piece(webserver::HttpLimits::kMinBodyBytesPerWindow / 2 + 1, 'b');
  auto next_piece = Clock::now();
  auto next_byte = Clock::now();
  int sent = 0;
  Serve(
      kProgressMs * 3,
      [&] {
        if (Clock::now() >= next_piece) {
          trickle.SendText(piece);
          ++sent;
          next_piece += std::chrono::milliseconds(kProgressMs / 3);
        }
        if (Clock::now() >= next_byte && !dribble.closed) {
          dribble.SendText("b");
          next_byte += std::chrono::milliseconds(kProgressMs / 6);
        }
      },
      [] { return false; });
  EXPECT_FALSE(trickle.closed) << "after " << sent << " pieces";
  EXPECT_TRUE(silent.closed);
  EXPECT_TRUE(dribble.closed);

  Serve(kPatienceMs, [] {}, [&] { return trickle.closed; });
  EXPECT_TRUE(idle.closed);
  EXPECT_TRUE(trickle.closed);
  EXPECT_FALSE(held.closed);
  EXPECT_EQ(silent.received, "");
  EXPECT_EQ(idle.received, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(trickle.received, "");
  EXPECT_EQ(dribble.received, "");
  // Silent (header limit) first, the dribble at its first window, then idle,
  // and the stopped body last (its window counted from its last piece).
  EXPECT_EQ(silent.closed_as, 1);
  EXPECT_EQ(dribble.closed_as, 2);
  EXPECT_EQ(idle.closed_as, 3);
  EXPECT_EQ(trickle.closed_as, 4);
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
// peer closes too, has been silent for two seconds, or has lingered for
// HttpLimits::kMaxLingerMs: the peer that keeps sending keeps it open longer,
// but not for ever.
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
  // A peer that never stops sending is let go at the linger bound.
  Serve(
      kPatienceMs,
      [&] {
        if (Clock::now() < next || chatty.closed) return;
        send(chatty.fd, "more", 4, MSG_NOSIGNAL);
        next += std::chrono::milliseconds(300);
      },
      [&] { return OpenConnections() == 0; });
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

// One address holds at most kMaxConnectionsPerClient connections, a websocket
// among them; one more is answered as over the global cap, while another
// address is still served.
TEST_F(HttpServerConnections, OneAddressHoldsAtMostItsShareOfConnections) {
  const int cap = webserver::HttpLimits::kMaxConnectionsPerClient;
  // The silent connections stay for the whole test.
  server_.SetDeadlines(kPatienceMs * 2, kPatienceMs * 2, kPatienceMs * 2);
  std::vector<std::unique_ptr<Client>> own;
  for (int i = 0; i < cap; ++i) {
    own.push_back(std::make_unique<Client>("own"));
    OpenFrom(own.back().get(), "127.0.0.2");
  }
  ASSERT_TRUE(Upgrade(own[0].get(), "t"));
  Client over{"over"};
  OpenFrom(&over, "127.0.0.2");
  Client other{"other"};
  OpenFrom(&other, "127.0.0.3");
  other.SendText("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Serve(
      kPatienceMs, [] {}, [&] { return over.closed && other.closed; });
  EXPECT_EQ(over.received,
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other.received, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

  // A closed connection gives its place back.
  close(own[1]->fd);
  own[1]->fd = -1;
  Client again{"again"};
  Serve(
      kPatienceMs, [] {}, [&] { return OpenConnections() == static_cast<size_t>(cap) - 1; });
  EXPECT_EQ(OpenConnections(), static_cast<size_t>(cap) - 1);
  OpenFrom(&again, "127.0.0.2");
  again.SendText("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Serve(
      kPatienceMs, [] {}, [&] { return again.closed; });
  EXPECT_EQ(again.received, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

// Requests the server cannot take by the protocol's rules are answered at
// their header and end the connection; the others are served.
TEST_F(HttpServerConnections, HeadersOutsideTheProtocolAreRefused) {
  const std::string k400 =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string k501 =
      "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", k400},
      {"GET /a HTTP/1.0\r\n\r\n", kOk},
      {"GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", kOk},
      {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       k501},
      {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", k501},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: Chunked\r\n\r\n"
       "2\r\nab\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Client client{"client"};
    Open(&client);
    client.SendText(c.request);
    Serve(
        kPatienceMs, [] {}, [&] { return client.closed; });
    EXPECT_EQ(client.received, c.reply);
  }
}

// "100 Continue" goes only to a request the continue gate lets through.
TEST_F(HttpServerConnections, ContinueOnlyWhenTheGateAgrees) {
  struct Case {
    const char* uri;
    std::string before_body;
  };
  const Case cases[] = {{"/echo", "HTTP/1.1 100 Continue\r\n\r\n"}, {"/locked", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Client client{"client"};
    Open(&client);
    client.SendText(std::string("POST ") + c.uri +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
                    "Content-Length: 2\r\n\r\n");
    // The probe request on a second connection is served after the first
    // connection's header has been read.
    Client probe{"probe"};
    Open(&probe);
    probe.SendText("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Serve(
        kPatienceMs, [] {}, [&] { return probe.closed; });
    client.SendText("ab");
    Serve(
        kPatienceMs, [] {}, [&] { return client.closed; });
    const std::string answer = std::string(c.uri) == "/echo"
                                   ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"
                                   : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_EQ(client.received, c.before_body + answer);
  }
}

// A websocket whose peer reads nothing is closed once the frames queued for
// it would pass kMaxWebsocketQueuedBytes; the server's other work goes on.
TEST_F(HttpServerConnections, AWebsocketThatDoesNotReadIsClosedAtItsQueueCap) {
  Client deaf{"deaf"};
  OpenFrom(&deaf, "127.0.0.1", 4096);
  ASSERT_TRUE(Upgrade(&deaf, "t"));
  deaf.received.clear();
  const std::string text(4000, 'x');
  size_t sent = 0;
  // Without the cap the loop ends at its byte bound, the websocket open.
  while (OpenConnections() > 0 && sent < (32u << 20)) {
    server_.ForEachConnection([&](webserver::HttpConnection& c) { c.SendWebsocketText(text); });
    sent += text.size();
    server_.Poll(0);
  }
  EXPECT_EQ(OpenConnections(), 0u) << "after " << sent << " bytes";
}

// A websocket ends when its peer sends no frame for the idle limit, though
// the server pings it halfway; pings and pongs count as frames;
// HttpServer::CloseWebsockets closes those of one tag.
TEST_F(HttpServerConnections, WebsocketsEndWhenIdleOrClosedByTag) {
  server_.SetWebsocketIdleTimeout(kIdleMs);
  Client silent{"silent"};
  Client pinging{"pinging"};
  Client texting{"texting"};
  Client answering{"answering"};  // only answers the server's pings
  Client tagged{"tagged"};
  for (Client* c : {&silent, &pinging, &texting, &answering, &tagged}) Open(c);
  ASSERT_TRUE(Upgrade(&silent, "a"));
  ASSERT_TRUE(Upgrade(&pinging, "a"));
  ASSERT_TRUE(Upgrade(&texting, "a"));
  ASSERT_TRUE(Upgrade(&answering, "a"));
  for (Client* c : {&silent, &answering}) c->received.clear();
  ASSERT_TRUE(Upgrade(&tagged, "b"));
  EXPECT_EQ(server_.CloseWebsockets("b"), 1u);
  EXPECT_EQ(server_.CloseWebsockets(""), 0u);
  auto next = Clock::now();
  Serve(
      kIdleMs * 3,
      [&] {
        // The server's ping (opcode 9, empty) is answered with a pong.
        if (answering.received.find("\x89\x00") != std::string::npos) {
          answering.received.clear();
          answering.SendText(ClientFrame(0xA, ""));
        }
        if (Clock::now() < next) return;
        pinging.SendText(ClientFrame(0x9, "p"));
        texting.SendText(ClientFrame(0x1, "t"));
        next += std::chrono::milliseconds(kIdleMs / 3);
      },
      [] { return false; });
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.received.rfind("\x89\x00", 0), 0u) << "pinged before it closed";
  EXPECT_TRUE(tagged.closed);
  EXPECT_FALSE(pinging.closed);
  EXPECT_FALSE(texting.closed);
  EXPECT_FALSE(answering.closed);
  EXPECT_EQ(server_.CloseWebsockets("a"), 3u);
  Serve(
      kPatienceMs, [] {}, [&] { return pinging.closed && texting.closed && answering.closed; });
  EXPECT_TRUE(pinging.closed && texting.closed && answering.closed);
}

}  // namespace
