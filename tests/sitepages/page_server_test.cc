// The page server on a real socket over a real SQLite file: logins and their
// cookie, the login gate of the JSON interface, the kiosk's search (only
// parked cars, a few, only a driver's fields, limited), the live stream, the
// files, and requests that are not HTTP.
#include "page_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "api_handler.h"
#include "hub_stats.h"
#include "password_hash.h"
#include "services.h"
#include "site_file_parser.h"
#include "storage.h"

namespace {

// One HTTP exchange over a fresh connection: the whole answer as text.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{60, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { close(fd_); }
  bool Send(const std::string& s) {
    return connected_ && write(fd_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }
  // Reads until `stop` appears in what came (or the peer closes).
  std::string ReadUntil(const std::string& stop) {
    char buf[4096];
    while (got_.find(stop) == std::string::npos) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  std::string ReadAll() { return ReadUntil(std::string(1, '\0')); }

 private:
  int fd_;
  bool connected_ = false;
  std::string got_;
};

struct Reply {
  int status = 0;
  std::string head, body;
};

Reply Exchange(int port, const std::string& method, const std::string& target,
               const std::string& cookie = "", const std::string& body = "") {
  Client c(port);
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  Reply r;
  if (!c.Send(req)) return r;
  std::string all = c.ReadAll();
  size_t end = all.find("\r\n\r\n");
  if (all.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return r;
  r.status = std::stoi(all.substr(9, 3));
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  return r;
}

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return v;
}

// The session cookie ("name=value") of a Set-Cookie header in `head`.
std::string SessionCookie(const std::string& head) {
  size_t p = head.find("Set-Cookie: ");
  if (p == std::string::npos) return "";
  size_t end = head.find(';', p);
  return head.substr(p + 12, end - p - 12);
}

sitehub::EventRow Ev(const std::string& cam, uint64_t seq, int space, int state,
                     const std::string& plate) {
  sitehub::EventRow e;
  e.camera = cam;
  e.seq = seq;
  e.space = space;
  e.zone = "Z1";
  e.state = state;
  e.plate = plate;
  e.plate_key = siteproto::PlateKey(plate);
  e.time_ms = 1767225600000 + static_cast<int64_t>(seq) * 1000;
  e.picture = "/snap/" + std::to_string(seq) + ".jpg";
  return e;
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("pageserver");
    ASSERT_TRUE(sitehub::PasswordHash::Make("right password", &salt_, &hash_));
    std::ofstream(dir_ + "/site.txt") << "level L1 plan 500 400\nzone Z1 level L1\n"
                                         "camera C1 addr 10.1.2.3\n"
                                         "space C1 1 zone Z1 name P-1 at 10 20\n"
                                         "space C1 2 zone Z1 name P-2 at 30 20\n"
                                         "space C1 3 zone Z1 name P-3 at 50 20\n"
                                         "user op salt "
                                      << salt_ << " hash " << hash_ << "\n";
    std::string why;
    ASSERT_TRUE(sitehub::SiteFileParser().ParseFile(dir_ + "/site.txt", &site_, &why)) << why;
    storage_ = sitehub::MakeStorage("sqlite:" + dir_ + "/site.db", &why);
    ASSERT_TRUE(storage_ && storage_->Open());
    ASSERT_EQ(system(("mkdir -p " + dir_ + "/pages " + dir_ + "/vendor").c_str()), 0);
    std::ofstream(dir_ + "/pages/find.html") << "<h1>find</h1>";
    std::ofstream(dir_ + "/vendor/plot.js") << "plot";
    api_ = std::make_unique<sitehub::ApiHandler>(site_, stats_);
    server_ = std::make_unique<sitehub::PageServer>(site_, *api_, storage_.get(), &feed_,
                                                    dir_ + "/pages", dir_ + "/vendor");
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0, &why)) << why;
    port_ = server_->port();
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    thread_.join();
  }
  void Store(std::vector<sitehub::EventRow> events) {
    sitehub::CameraBatch b;
    b.camera = "C1";
    b.events = std::move(events);
    std::vector<sitehub::WriteOutcome> out;
    ASSERT_TRUE(storage_->Write({b}, &out)) << storage_->error();
  }
  std::string Login() {
    Reply r =
        Exchange(port_, "POST", "/login", "", "{\"user\":\"op\",\"password\":\"right password\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    return SessionCookie(r.head);
  }

  std::string dir_, salt_, hash_;
  sitehub::SiteFile site_;
  sitehub::HubStats stats_;
  sitehub::LiveFeed feed_;
  std::unique_ptr<sitehub::Storage> storage_;
  std::unique_ptr<sitehub::ApiHandler> api_;
  std::unique_ptr<sitehub::PageServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(PageServerTest, LoginGatesTheInterfaceUntilLogout) {
  struct Case {
    const char* body;
  } refused[] = {{"{\"user\":\"op\",\"password\":\"wrong\"}"},
                 {"{\"user\":\"nobody\",\"password\":\"right password\"}"},
                 {"{\"user\":\"op\"}"},
                 {"{\"user\":1,\"password\":[\"right password\"]}"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.body);
    Reply r = Exchange(port_, "POST", "/login", "", c.body);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.head.find("Set-Cookie"), std::string::npos);
  }
  EXPECT_EQ(Exchange(port_, "GET", "/api/zones").status, 401);
  EXPECT_EQ(Exchange(port_, "GET", "/api/history?zone=Z1&from=0&to=1000").status, 401);
  EXPECT_EQ(Exchange(port_, "GET", "/api/zones", "sitehub_session=00ff").status, 401);
  EXPECT_EQ(Exchange(port_, "GET", "/api/health").status, 200) << "health stays open";

  Reply ok =
      Exchange(port_, "POST", "/login", "", "{\"user\":\"op\",\"password\":\"right password\"}");
  ASSERT_EQ(ok.status, 200);
  EXPECT_NE(ok.head.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos) << ok.head;
  std::string cookie = SessionCookie(ok.head);
  EXPECT_EQ(Exchange(port_, "GET", "/api/session", cookie).body, "{\"user\":\"op\"}");
  Reply zones = Exchange(port_, "GET", "/api/zones", cookie);
  EXPECT_EQ(zones.status, 200);
  EXPECT_EQ(Parse(zones.body)["zones"][0]["total"].asInt(), 3);
  Json::Value site = Parse(Exchange(port_, "GET", "/api/site", cookie).body);
  EXPECT_EQ(site["levels"][0]["width"].asInt(), 500);
  EXPECT_EQ(Exchange(port_, "GET", "/api/nothing", cookie).status, 404);

  Reply out = Exchange(port_, "POST", "/logout", cookie);
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.head.find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Exchange(port_, "GET", "/api/zones", cookie).status, 401);
}

TEST_F(PageServerTest, KioskFindsParkedCarsWithADriversFieldsOnly) {
  Store({Ev("C1", 1, 1, 1, "京A8B5S2"), Ev("C1", 2, 2, 1, "京A77001"),
         Ev("C1", 3, 3, 1, "京A77002"), Ev("C1", 4, 3, 0, ""), Ev("C1", 5, 3, 1, "京A77003")});
  Json::Value r = Parse(Exchange(port_, "GET", "/api/kiosk/find?plate=a885").body);
  ASSERT_EQ(r["results"].size(), 1u) << "look-alikes fold";
  const Json::Value& hit = r["results"][0];
  EXPECT_EQ(hit["plate"].asString(), "京A8B5S2");
  EXPECT_EQ(hit["name"].asString(), "P-1");
  EXPECT_EQ(hit["level"].asString(), "L1");
  EXPECT_EQ(hit["x"].asInt(), 10);
  EXPECT_EQ(hit["y"].asInt(), 20);
  EXPECT_EQ(hit["picture"].asString(), "http://10.1.2.3/snap/1.jpg");
  EXPECT_EQ(hit.getMemberNames(), (std::vector<std::string>{"level", "name", "picture", "plate",
                                                            "since", "x", "y", "zone"}));
  // 京A77002 left its space: only the cars parked now.
  r = Parse(Exchange(port_, "GET", "/api/kiosk/find?plate=77").body);
  ASSERT_EQ(r["results"].size(), 2u);
  EXPECT_EQ(r["results"][0]["plate"].asString(), "京A77003");
  EXPECT_EQ(r["results"][1]["plate"].asString(), "京A77001");
  Json::Value plan = Parse(Exchange(port_, "GET", "/api/kiosk/plan?level=L1").body);
  EXPECT_EQ(plan["spaces"].size(), 3u);
  EXPECT_EQ(Exchange(port_, "GET", "/api/kiosk/plan?level=L9").status, 404);
  EXPECT_EQ(Exchange(port_, "GET", "/api/kiosk/find").status, 400);
  // The limit per client: the burst, then refused.
  int refused = 0;
  for (int i = 0; i < sitehub::PageRouter::kKioskBurst + 2; ++i)
    refused += Exchange(port_, "GET", "/api/kiosk/find?plate=77").status == 429;
  EXPECT_GE(refused, 2);
}

TEST_F(PageServerTest, LiveStreamSendsEveryZoneThenEachChange) {
  feed_.Update("Z1", "{\"zone\":\"Z1\",\"free\":3}");
  EXPECT_EQ(Exchange(port_, "GET", "/api/events").status, 401);
  std::string cookie = Login();
  Client c(port_);
  ASSERT_TRUE(c.Send("GET /api/events HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
  std::string got = c.ReadUntil("\"free\":3}\n\n");
  EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;
  EXPECT_NE(got.find("event: zone\ndata: {\"zone\":\"Z1\",\"free\":3}\n\n"), std::string::npos);
  feed_.Update("Z1", "{\"zone\":\"Z1\",\"free\":2}");
  got = c.ReadUntil("\"free\":2}\n\n");
  EXPECT_NE(got.find("event: zone\ndata: {\"zone\":\"Z1\",\"free\":2}\n\n"), std::string::npos);
}

TEST_F(PageServerTest, FilesAndBadRequests) {
  Reply r = Exchange(port_, "GET", "/find.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_EQ(r.body, "<h1>find</h1>");
  EXPECT_EQ(Exchange(port_, "GET", "/vendor/plot.js").body, "plot");
  EXPECT_EQ(Exchange(port_, "GET", "/../site.txt").status, 404);
  EXPECT_EQ(Exchange(port_, "GET", "/vendor/../../site.txt").status, 404);
  EXPECT_EQ(Exchange(port_, "DELETE", "/find.html").status, 405);
  EXPECT_EQ(Exchange(port_, "GET", "/api/zones?zone=%zz").status, 400);
  {
    Client junk(port_);
    ASSERT_TRUE(junk.Send("\x16\x03\x01 not http at all\r\n\r\n"));
    junk.ReadAll();
  }
  {
    Client huge(port_);
    ASSERT_TRUE(huge.Send("GET /find.html HTTP/1.1\r\nX: " + std::string(40000, 'a') + "\r\n\r\n"));
    EXPECT_EQ(huge.ReadAll().find("<h1>find</h1>"), std::string::npos);
  }
  EXPECT_EQ(Exchange(port_, "GET", "/find.html").status, 200) << "still serving";
}

// sitepasswd's line is a user line of the site file whose hash checks the
// password it read; the password never shows in the line.
TEST(Sitepasswd, MakesAUserLineFromStandardInput) {
  const std::string bin = testsupport::BinaryPath("src/sitehub/pages/sitepasswd");
  FILE* p = popen(("printf 'pass word 1\\n' | " + bin + " anna").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(pclose(p), 0);
  std::string line(buf, n);
  EXPECT_EQ(line.find("pass word"), std::string::npos);
  std::string dir = testsupport::MakeTempDir("sitepasswd");
  std::ofstream(dir + "/site.txt") << line;
  sitehub::SiteFile site;
  std::string why;
  ASSERT_TRUE(sitehub::SiteFileParser().ParseFile(dir + "/site.txt", &site, &why)) << why << line;
  ASSERT_EQ(site.users.size(), 1u);
  EXPECT_EQ(site.users[0].name, "anna");
  EXPECT_TRUE(sitehub::PasswordHash::Check("pass word 1", site.users[0].salt, site.users[0].hash));
  EXPECT_FALSE(sitehub::PasswordHash::Check("pass word", site.users[0].salt, site.users[0].hash));
  for (const char* args : {"", " 'bad name'", " a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(WEXITSTATUS(system(("printf 'x\\n' | " + bin + args + " 2>/dev/null").c_str())), 2);
  }
  EXPECT_EQ(WEXITSTATUS(system(("printf '\\n' | " + bin + " anna 2>/dev/null").c_str())), 2)
      << "an empty password";
}

// sitehub refuses a --pages folder without the pages (exit 2, the reason said).
TEST(SitehubPagesOption, RefusesAFolderWithoutThePages) {
  std::string dir = testsupport::MakeTempDir("pagesopt");
  std::ofstream(dir + "/site.txt") << "level L1 plan 10 10\nzone Z level L1\n";
  testsupport::Child hub;
  ASSERT_TRUE(hub.Start({testsupport::BinaryPath("src/sitehub/sitehub"), "--site",
                         dir + "/site.txt", "--db", "sqlite:" + dir + "/site.db", "--pages", dir},
                        dir + "/out.txt"));
  int status = hub.Wait(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_NE(testsupport::ReadFile(dir + "/out.txt").find("no find.html there"), std::string::npos);
}

}  // namespace
