// The net-push forwarder: settings, report bodies, when it reports, and its
// HTTP client against a real socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forwarder_settings.h"
#include "http_post.h"
#include "net_push.h"
#include "net_push_forwarder.h"

namespace forwarder {
namespace {

TEST(ForwarderSettings, ParsesAndChecks) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"self": "10.77.0.1", "peers": ["10.77.0.2", "10.77.0.3"]})", true},
      {R"({"self": "10.77.0.1", "peers": [], "port": 8080, "repeat_ms": 5000, "timeout_ms": 50})",
       true},
      {"not json", false},
      {R"({"self": "127.0.0.1", "peers": []})", false},
      {R"({"self": "0.0.0.0", "peers": []})", false},
      {R"({"self": "camera1", "peers": []})", false},
      {R"({"self": "10.77.0.1"})", false},
      {R"({"self": "10.77.0.1", "peers": ["10.77.0.1"]})", false},
      {R"({"self": "10.77.0.1", "peers": ["10.77.0.2", "10.77.0.2"]})", false},
      {R"({"self": "10.77.0.1", "peers": ["10.77.0.256"]})", false},
      {R"({"self": "10.77.0.1", "peers": [], "repeat_ms": 70000})", false},
      {R"({"self": "10.77.0.1", "peers": [], "port": 0})", false},
      {R"({"self": "10.77.0.1", "peers": [], "port": "80"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ForwarderSettings s;
    std::string error;
    EXPECT_EQ(ParseForwarderSettings(c.text, &s, &error), c.ok);
    EXPECT_EQ(error.empty(), c.ok);
  }
  ForwarderSettings s;
  std::string error;
  ASSERT_TRUE(ParseForwarderSettings(cases[0].text, &s, &error));
  EXPECT_EQ(s.self_addr, inet_addr("10.77.0.1"));
  EXPECT_EQ(s.peers, (std::vector<std::string>{"10.77.0.2", "10.77.0.3"}));
  EXPECT_EQ(s.port, 80);
  EXPECT_EQ(s.repeat_ms, 20000u);
  // A lost report never ages the entry out at the receivers, nor does the
  // longest repeat period accepted miss a whole check period.
  EXPECT_LT(s.repeat_ms, businessserver::NetPush::kDefaultCheckPeriodMs / 2);
  EXPECT_LT(kMaxRepeatMs, businessserver::NetPush::kDefaultCheckPeriodMs);
}

TEST(NetPushBody, CarriesTheAddressAsNetworkOrderInteger) {
  FrameCounts c;
  c.totle = 3;
  c.free = 1;
  Json::Value body;
  ASSERT_TRUE(Json::Reader().parse(NetPushBody(inet_addr("192.168.1.20"), 2, c), body));
  EXPECT_EQ(body["s_addr"].asUInt(), 335653056u);
  EXPECT_EQ(body["pos"].asUInt(), 2u);
  EXPECT_EQ(body["totle"].asUInt(), 3u);
  EXPECT_EQ(body["free"].asUInt(), 1u);
  EXPECT_FALSE(body.isMember("cm_dev"));
}

TEST(CountResult, CountsEnabledSpacesAndTheFreeOnes) {
  struct Case {
    int enable[3];
    int status[3];
    uint32_t totle, free;
  };
  const Case cases[] = {
      {{1, 1, 1}, {0, 1, 0}, 3, 2},
      {{1, 0, 1}, {1, 0, 1}, 2, 0},
      {{0, 0, 0}, {0, 0, 0}, 0, 0},
      {{2, 1, 1}, {0, 5, 0}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totle * 10 + c.free);
    KX_Parking_Result_Param r;
    memset(&r, 0, sizeof r);
    for (int i = 0; i < 3; ++i) {
      r.spaces[i].enable = c.enable[i];
      r.spaces[i].parkingstatus = c.status[i];
    }
    FrameCounts counts = CountResult(r);
    EXPECT_EQ(counts.totle, c.totle);
    EXPECT_EQ(counts.free, c.free);
  }
}

class ForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ParseForwarderSettings(
        R"({"self": "10.77.0.2", "peers": ["10.77.0.1", "10.77.0.3"]})", &settings_, &error));
    fwd_.reset(new NetPushForwarder(
        settings_,
        [this](const std::string& peer, const std::string& body) {
          Json::Value doc;
          Json::Reader().parse(body, doc);
          sent_.push_back({peer, doc});
          return true;
        },
        [this](uint32_t* pos) {
          if (!pos_readable_) return false;
          *pos = stored_pos_;
          return true;
        }));
  }
  FrameCounts Counts(uint32_t totle, uint32_t free) {
    FrameCounts c;
    c.totle = totle;
    c.free = free;
    return c;
  }
  Json::Value Message(const char* type) {
    Json::Value m;
    m["type"] = type;
    return m;
  }

  ForwarderSettings settings_;
  std::unique_ptr<NetPushForwarder> fwd_;
  std::vector<std::pair<std::string, Json::Value>> sent_;
  uint32_t stored_pos_ = 0;
  bool pos_readable_ = true;
};

TEST_F(ForwarderTest, ReportsOwnCountsToEveryPeerWhenTheyChange) {
  stored_pos_ = 3;
  fwd_->SetOwnCounts(Counts(3, 3));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].first, "10.77.0.1");
  EXPECT_EQ(sent_[1].first, "10.77.0.3");
  EXPECT_EQ(sent_[0].second["s_addr"].asUInt(), inet_addr("10.77.0.2"));
  EXPECT_EQ(sent_[0].second["pos"].asUInt(), 3u);
  EXPECT_EQ(sent_[0].second["totle"].asUInt(), 3u);
  fwd_->SetOwnCounts(Counts(3, 3));
  EXPECT_EQ(sent_.size(), 2u);
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof r);
  for (auto& space : r.spaces) space.enable = 1;
  r.spaces[1].parkingstatus = 1;
  fwd_->OnResult(r);
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[3].second["free"].asUInt(), 2u);
  EXPECT_EQ(fwd_->reports_sent(), 4u);
}

TEST_F(ForwarderTest, NothingIsReportedBeforeTheCountsAreKnown) {
  fwd_->Repeat();
  fwd_->OnRootRequest(Message("ClearAllDestAddr"));
  stored_pos_ = 2;
  fwd_->OnBroadcast(Message("frame_changed"));
  EXPECT_TRUE(sent_.empty());
  fwd_->SetOwnCounts(Counts(1, 0));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].second["pos"].asUInt(), 2u);
}

TEST_F(ForwarderTest, ResetRepeatAndNewPositionReportAgain) {
  fwd_->SetOwnCounts(Counts(3, 1));
  sent_.clear();
  struct Step {
    const char* what;
    std::function<void()> run;
    size_t reports;
  };
  const Step steps[] = {
      {"reset", [&] { fwd_->OnRootRequest(Message("ClearAllDestAddr")); }, 2},
      {"other root request", [&] { fwd_->OnRootRequest(Message("something_else")); }, 0},
      {"repeat", [&] { fwd_->Repeat(); }, 2},
      {"broadcast, same position", [&] { fwd_->OnBroadcast(Message("frame_changed")); }, 0},
      {"other broadcast, new position",
       [&] {
         stored_pos_ = 1;
         fwd_->OnBroadcast(Message("ledcolor_changed"));
       },
       0},
      {"broadcast, new position", [&] { fwd_->OnBroadcast(Message("frame_changed")); }, 2},
      {"position unreadable",
       [&] {
         pos_readable_ = false;
         fwd_->OnBroadcast(Message("frame_changed"));
       },
       0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    sent_.clear();
    s.run();
    EXPECT_EQ(sent_.size(), s.reports);
  }
  EXPECT_EQ(fwd_->pos(), 1u);
}

// One-connection HTTP server on an ephemeral loopback port.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  const std::string& request() const { return request_; }

 private:
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    ssize_t n;
    // The request is complete once its body (after the blank line) is in.
    while ((n = recv(c, buf, sizeof buf, 0)) > 0) {
      request_.append(buf, static_cast<size_t>(n));
      size_t head = request_.find("\r\n\r\n");
      size_t at = request_.find("Content-Length: ");
      if (head != std::string::npos && at != std::string::npos &&
          request_.size() >= head + 4 + std::stoul(request_.substr(at + 16))) {
        break;
      }
    }
    if (!reply_.empty()) send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    if (reply_.empty()) recv(c, buf, sizeof buf, 0);  // holds until the client gives up
    close(c);
  }
  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(HttpPost, PostsTheBodyAndReadsTheReply) {
  OneShotServer server("HTTP/1.0 200 OK\r\nContent-Length: 13\r\n\r\n{\"state\":200}");
  HttpReply reply = HttpPost("127.0.0.1", server.port(), "/net_push.php", "{\"free\": 1}", 2000);
  EXPECT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.body, "{\"state\":200}");
  const std::string& req = server.request();
  EXPECT_EQ(req.rfind("POST /net_push.php HTTP/1.0\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("Content-Length: 11\r\n"), std::string::npos);
  EXPECT_EQ(req.substr(req.size() - 11), "{\"free\": 1}");
}

TEST(HttpPost, FailuresAreReportedNotHidden) {
  {
    OneShotServer silent("");  // reads the request, never answers
    HttpReply reply = HttpPost("127.0.0.1", silent.port(), "/net_push.php", "{}", 200);
    EXPECT_EQ(reply.status, -1);
    EXPECT_EQ(reply.error, "timed out");
  }
  {
    OneShotServer garbage("SSH-2.0-OpenSSH\r\n");
    HttpReply reply = HttpPost("127.0.0.1", garbage.port(), "/net_push.php", "{}", 2000);
    EXPECT_EQ(reply.status, -1);
    EXPECT_EQ(reply.error, "reply is not HTTP");
  }
  uint16_t closed_port;
  {
    OneShotServer once("HTTP/1.0 200 OK\r\n\r\n");
    closed_port = once.port();
    HttpPost("127.0.0.1", closed_port, "/", "", 2000);
  }
  HttpReply refused = HttpPost("127.0.0.1", closed_port, "/net_push.php", "{}", 2000);
  EXPECT_EQ(refused.status, -1);
  EXPECT_NE(refused.error.find("connect: "), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace forwarder
