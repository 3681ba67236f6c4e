// Static files too large to go out in one write (streamed from the file in
// chunks) over a keep-alive connection: the reply arrives whole and exact,
// and a second request on the same connection is answered after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "http_client.h"
#include "http_server.h"
#include "services.h"
#include "static_file_server.h"

namespace {

// `size` bytes that differ from one chunk to the next, so that a chunk sent
// twice or out of order shows.
std::string Contents(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

void WriteFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
}

class StaticKeepAlive : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("keepalive");
    files_ = std::make_unique<webserver::StaticFileServer>(root_);
    ASSERT_TRUE(server_.Bind("0", [this](webserver::HttpConnection& nc, int ev,
                                         const webserver::HttpEventData& data) {
      if (ev == webserver::HTTP_EV_REQUEST) files_->Serve(nc, *data.request);
    }));
    fd_ = webtest::ConnectLoopback(server_.port());
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  // Sends a GET for `path` and runs the server until `want` bytes have
  // arrived after what came before, or the connection closed, or the loop
  // ran out of rounds. Returns what arrived.
  std::string Get(const std::string& path, size_t want) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string got;
    for (int round = 0; round < 20000 && got.size() < want; ++round) {
      server_.Poll(1);
      pollfd p{fd_, POLLIN, 0};
      while (got.size() < want && poll(&p, 1, 0) == 1) {
        char buf[65536];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
      }
    }
    return got;
  }

  webserver::HttpServer server_;
  std::string root_;
  std::unique_ptr<webserver::StaticFileServer> files_;
  int fd_ = -1;
};

TEST_F(StaticKeepAlive, LargeFileThenASecondRequestOnTheSameConnection) {
  const std::string next = "next";
  WriteFile(root_ + "/next.bin", next);
  const size_t sizes[] = {65537, 1048576};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "/f" + std::to_string(size) + ".bin";
    const std::string body = Contents(size);
    WriteFile(root_ + name, body);
    const std::string first = Get(name, Reply(body).size());
    EXPECT_TRUE(first == Reply(body)) << "got " << first.size() << " bytes";
    EXPECT_EQ(Get("/next.bin", Reply(next).size()), Reply(next));
  }
}

}  // namespace
