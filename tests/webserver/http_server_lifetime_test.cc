// The HTTP server object's own lifetime: destroyed while clients are still
// connected (a request half sent, a reply being held), it releases every
// connection without touching what it has already torn down. Run under
// valgrind or a sanitizer build to see a use after free; plainly it checks
// that the clients see their connections closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "http_client.h"
#include "http_server.h"

namespace {

size_t OpenConnections(webserver::HttpServer& server) {
  size_t n = 0;
  server.ForEachConnection([&n](webserver::HttpConnection&) { ++n; });
  return n;
}

// True when the peer closed `fd` (end of file) within a second.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return poll(&p, 1, 1000) == 1 && read(fd, &c, 1) == 0;
}

TEST(HttpServerLifetime, DestroyedWithOpenConnectionsReleasesThem) {
  auto server = std::make_unique<webserver::HttpServer>();
  int requests = 0;
  ASSERT_TRUE(server->Bind("0", [&requests](webserver::HttpConnection& nc, int ev,
                                            const webserver::HttpEventData&) {
    if (ev == webserver::HTTP_EV_REQUEST) {
      ++requests;
      nc.Defer();  // held: the answer would come later
    }
  }));
  int half = webtest::ConnectLoopback(server->port());
  int held = webtest::ConnectLoopback(server->port());
  ASSERT_GE(half, 0);
  ASSERT_GE(held, 0);
  const std::string part = "GET /a HTTP/1.1\r\nHost: x\r\n";
  const std::string whole = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(write(half, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  ASSERT_EQ(write(held, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
  for (int i = 0; i < 200 && (OpenConnections(*server) < 2 || requests < 1); ++i) server->Poll(10);
  ASSERT_EQ(OpenConnections(*server), 2u);
  ASSERT_EQ(requests, 1);
  server.reset();
  EXPECT_TRUE(ClosedByPeer(half));
  EXPECT_TRUE(ClosedByPeer(held));
  close(half);
  close(held);
}

}  // namespace
