// The real webportal under clients that wait, stall or crowd it: a forwarded
// request whose bus name nobody answers, slow and idle connections, a stalled
// upload, too many connections, and a chunked body with trailer fields. The
// deadlines are shortened through PARKCAM_HTTP_DEADLINES_MS so that the tests
// wait seconds, not minutes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "firmware_upload.h"
#include "flash_fixture.h"
#include "http_client.h"
#include "http_server.h"
#include "webportal_stack.h"

namespace {

using testsupport::WaitFor;
using webtest::Exchange;
using webtest::GetText;
using webtest::PostText;

constexpr int kHeaderMs = 1000;
constexpr int kIdleMs = 2000;
constexpr int kProgressMs = 1500;
// Long enough for any deadline above on a loaded machine; a limit on the
// wait, not a measurement.
constexpr int kPatienceMs = 15000;

const std::string kTimedOut = "{\"state\":400,\"error_msg\":\"timeout or data is null\"}";
const std::string kNotSent = "{\"state\":400,\"error_msg\":\"timeout or retdata is null\"}";
const std::string kBoundary = "----fwRobust";

// A client socket driven step by step.
class RawClient {
 public:
  // `from`: the loopback address (host order, in 127.0.0.0/8) to connect
  // from; the server caps connections per client address.
  explicit RawClient(uint32_t from = INADDR_LOOPBACK) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(from);
    const bool bound = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = bound && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads what has arrived within `ms`; true once the server has closed.
  bool ReadFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    while (!closed_ && poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      in_.append(buf, static_cast<size_t>(n));
      ms = 0;
    }
    return closed_;
  }
  // Reads until the server closes or `ms` pass; true when it closed.
  bool WaitClosed(int ms) {
    return WaitFor([this] { return ReadFor(50); }, ms);
  }
  const std::string& received() const { return in_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string in_;
};

std::string JsonBody(const std::string& reply) { return webtest::BodyOf(reply); }

class RobustnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new uploadtest::DeviceRoot();
    stack_ = new webtest::WebportalStack;
    // Nobody listens to AVS_REQUEST_MESSAGE: its requests run into the time-out.
    ok_ = stack_->StartServices({"BUS_REQUEST_MESSAGE"});
    stack_->bus.Answer("BUS_REQUEST_MESSAGE", "{\"state\":200}");
    ok_ = ok_ &&
          stack_->StartWebportal({"CAMERA_DEVICE_ROOT=" + device_->dir,
                                  "PARKCAM_HTTP_DEADLINES_MS=" + std::to_string(kHeaderMs) + "," +
                                      std::to_string(kIdleMs) + "," + std::to_string(kProgressMs)});
  }
  static void TearDownTestSuite() {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    stack_->keep_dir = suite && !suite->Passed();
    delete stack_;
    delete device_;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << (stack_ ? stack_->WebportalLog() : ""); }
  void TearDown() override {
    if (!HasFailure()) return;
    std::string log = stack_->WebportalLog();
    ADD_FAILURE() << "webportal log (end):\n"
                  << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }

  static std::string UploadHead(const std::string& cookie, size_t image_size) {
    std::string part_head = "--" + kBoundary +
                            "\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"fw.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    std::string tail = "\r\n--" + kBoundary + "--\r\n";
    return "POST /upload HTTP/1.1\r\nHost: camera\r\n" + cookie +
           "Content-Type: multipart/form-data; boundary=" + kBoundary +
           "\r\nContent-Length: " + std::to_string(part_head.size() + image_size + tail.size()) +
           "\r\n\r\n" + part_head;
  }
  static std::string UploadTail() { return "\r\n--" + kBoundary + "--\r\n"; }

  static uploadtest::DeviceRoot* device_;
  static webtest::WebportalStack* stack_;
  static bool ok_;
};

uploadtest::DeviceRoot* RobustnessTest::device_ = nullptr;
webtest::WebportalStack* RobustnessTest::stack_ = nullptr;
bool RobustnessTest::ok_ = false;

TEST_F(RobustnessTest, StaticFilesAreServedWhileForwardedRequestsWait) {
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(waiting.back()->connected());
    ASSERT_TRUE(waiting.back()->Send(PostText("/avs_request_message_root.php", "{}")));
  }
  // Before any of them is answered, a static file is.
  webtest::RawReply file = Exchange(GetText("/html/css/style.css"), kPatienceMs);
  EXPECT_EQ(file.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  for (auto& c : waiting) EXPECT_EQ(c->received(), "") << "answered before the static file";
  for (auto& c : waiting) {
    EXPECT_TRUE(c->WaitClosed(kPatienceMs));
    EXPECT_EQ(JsonBody(c->received()), kTimedOut);
  }
}

TEST_F(RobustnessTest, OneClientMayHaveEightRequestsWaiting) {
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(waiting.back()->Send(PostText("/avs_request_message_root.php", "{}")));
  }
  // A static file makes a round trip after the eight were sent, so that the
  // server has read them; the ninth request is then answered at once.
  Exchange(GetText("/html/css/style.css"), kPatienceMs);
  webtest::RawReply ninth = Exchange(PostText("/avs_request_message_root.php", "{}"), kPatienceMs);
  EXPECT_EQ(JsonBody(ninth.bytes), kNotSent);
  for (auto& c : waiting) EXPECT_EQ(c->received(), "") << "answered before the ninth";
  for (auto& c : waiting) {
    EXPECT_TRUE(c->WaitClosed(kPatienceMs));
    EXPECT_EQ(JsonBody(c->received()), kTimedOut);
  }
}

TEST_F(RobustnessTest, SlowHeadersAndIdleConnectionsAreClosed) {
  RawClient silent;   // never sends a byte
  RawClient trickle;  // sends its header a byte at a time
  RawClient kept;     // one answered request, then idle
  ASSERT_TRUE(silent.connected() && trickle.connected() && kept.connected());
  ASSERT_TRUE(kept.Send("GET /html/css/style.css HTTP/1.1\r\nHost: cam\r\n\r\n"));
  const std::string header =
      "GET /html/css/style.css HTTP/1.1\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
  size_t sent = 0;
  while (sent < header.size() && trickle.Send(header.substr(sent, 1))) {
    ++sent;
    if (trickle.ReadFor(100)) break;
  }
  EXPECT_LT(sent, header.size()) << "the trickled header was read to its end";
  EXPECT_EQ(trickle.received(), "");
  EXPECT_TRUE(silent.WaitClosed(kPatienceMs));
  EXPECT_EQ(silent.received(), "");
  EXPECT_TRUE(kept.WaitClosed(kPatienceMs));
  EXPECT_EQ(kept.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST_F(RobustnessTest, StalledUploadEndsAndTheNextUploadSucceeds) {
  const std::string cookie = stack_->Login();
  ASSERT_FALSE(cookie.empty());
  const std::string image = uploadtest::MakeImage(200000);
  RawClient stalled;
  ASSERT_TRUE(stalled.Send(UploadHead(cookie, image.size()) + image.substr(0, 70000)));
  EXPECT_TRUE(stalled.WaitClosed(kPatienceMs));
  EXPECT_EQ(stalled.received(), webserver::FirmwareUpload::kFailurePage);

  RawClient next;
  ASSERT_TRUE(next.Send(UploadHead(cookie, image.size()) + image + UploadTail()));
  EXPECT_TRUE(next.WaitClosed(kPatienceMs));
  EXPECT_EQ(next.received(), webserver::FirmwareUpload::kSuccessPage);
}

TEST_F(RobustnessTest, ConnectionsOverTheLimitAreRefusedAndTheOthersServed) {
  std::vector<std::unique_ptr<RawClient>> open;
  // The cap, and the server's own count may include a closing connection or
  // two of the test before: a few more than the cap, from several addresses
  // (each within its own cap).
  const uint32_t per_address = webserver::HttpLimits::kMaxConnectionsPerClient;
  for (uint32_t i = 0; i < 256 + 4; ++i) {
    open.push_back(std::make_unique<RawClient>(INADDR_LOOPBACK + 1 + i / per_address));
    ASSERT_TRUE(open.back()->connected());
  }
  RawClient over(INADDR_LOOPBACK + 1 + 256 / per_address + 2);
  ASSERT_TRUE(over.connected());
  EXPECT_TRUE(over.WaitClosed(kPatienceMs));
  EXPECT_EQ(over.received(),
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // One of those admitted is still served.
  RawClient& admitted = *open[200];
  ASSERT_TRUE(admitted.Send(GetText("/html/css/style.css")));
  EXPECT_TRUE(admitted.WaitClosed(kPatienceMs));
  EXPECT_EQ(admitted.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST_F(RobustnessTest, ChunkedBodyWithTrailerFieldsIsRefused) {
  const std::string head =
      "POST /bus_request_message_root.php HTTP/1.1\r\nHost: cam\r\nTransfer-Encoding: "
      "chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n";
  struct Case {
    const char* name;
    std::string tail;
    std::string body;  // of the reply; empty for the 400
  };
  const std::vector<Case> cases = {
      {"no trailer", "\r\n", "{\"state\":200}"},
      {"one trailer field", "X-Sum: 1\r\n\r\n", ""},
      {"two trailer fields", "X-A: 1\r\nX-B: 2\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webtest::RawReply r = Exchange(head + c.tail, kPatienceMs);
    if (c.body.empty()) {
      EXPECT_EQ(r.bytes,
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      EXPECT_EQ(JsonBody(r.bytes), c.body);
    }
  }
}

TEST_F(RobustnessTest, NoLogLineHoldsASessionIdTokenOrPassword) {
  const std::string cookie_line = stack_->Login();
  ASSERT_FALSE(cookie_line.empty());
  // "Cookie: korvane_parking=<id>\r\n"
  const std::string id = cookie_line.substr(cookie_line.find('=') + 1,
                                            cookie_line.find('\r') - cookie_line.find('=') - 1);
  ASSERT_GE(id.size(), 2u);
  EXPECT_EQ(JsonBody(Exchange(PostText("/bus_request_message.php", "{}", cookie_line)).bytes),
            "{\"state\":200}");
  const std::string token_line = webtest::WebportalStack::TokenLine();
  const std::string token = token_line.substr(
      strlen("Authorization: Basic "), token_line.size() - strlen("Authorization: Basic ") - 2);
  EXPECT_EQ(JsonBody(Exchange(PostText("/bus_request_message.php", "{}", token_line)).bytes),
            "{\"state\":200}");
  Exchange(GetText("/logout", cookie_line));
  ASSERT_TRUE(
      WaitFor([] { return stack_->WebportalLog().find("DestroySession") != std::string::npos; },
              kPatienceMs));
  const std::string logs[] = {stack_->WebportalLog(),
                              testsupport::ReadFile(stack_->dir + "/syssvc.log")};
  for (const std::string& log : logs) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find(id), std::string::npos) << "session id " << id;
    EXPECT_EQ(log.find(token), std::string::npos) << "token";
    EXPECT_EQ(log.find(webtest::kPassword), std::string::npos) << "password";
  }
}

}  // namespace
