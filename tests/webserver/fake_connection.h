// Test support: a connection that records what handlers write.
#ifndef TESTS_WEBSERVER_FAKE_CONNECTION_H_
#define TESTS_WEBSERVER_FAKE_CONNECTION_H_

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "http_connection.h"

namespace webtest {

class FakeConnection : public webserver::HttpConnection {
 public:
  void Send(std::string_view bytes) override {
    out.append(bytes.data(), bytes.size());
    ++sends;
  }
  void SendFile(std::string head, int fd, uint64_t size) override {
    out += head;
    std::string body(size, '\0');
    ssize_t n = pread(fd, &body[0], size, 0);
    close(fd);
    body.resize(n < 0 ? 0 : static_cast<size_t>(n));
    out += body;
    ++sends;
  }
  void SetSendAndClose() override { closing = true; }
  bool IsSendAndClose() const override { return closing; }
  bool IsWebsocket() const override { return websocket; }
  void SendWebsocketText(std::string_view text) override { frames.emplace_back(text); }
  // The scripted bus answers before the handler returns, so a hold only
  // counts; the connection lives on the test's stack.
  std::shared_ptr<webserver::DeferredReply> Defer() override {
    ++defers;
    return std::make_shared<Hold>(this);
  }

  std::string PeerAddress() const override { return peer; }
  std::string LocalAddress() const override { return local; }

  // The body after the blank line of the (first) reply.
  std::string Body() const {
    size_t pos = out.find("\r\n\r\n");
    return pos == std::string::npos ? std::string() : out.substr(pos + 4);
  }

  struct Hold : webserver::DeferredReply {
    explicit Hold(HttpConnection* c) : conn(c) {}
    HttpConnection* connection() override { return conn; }
    void Done() override { conn = nullptr; }
    HttpConnection* conn;
  };

  std::string out;
  int sends = 0;
  int defers = 0;
  bool closing = false;
  bool websocket = false;
  std::string peer = "127.0.0.1";
  std::string local = "127.0.0.1";
  std::vector<std::string> frames;
};

}  // namespace webtest

#endif  // TESTS_WEBSERVER_FAKE_CONNECTION_H_
