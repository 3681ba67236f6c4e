// The page server's pieces on their own: password hashes, sessions, the
// back-off of failed logins, the search limit, the document root's paths,
// the live feed and the cookie header.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "feed_publisher.h"
#include "live_feed.h"
#include "login_throttle.h"
#include "page_router.h"
#include "password_hash.h"
#include "rate_limiter.h"
#include "services.h"
#include "session_store.h"
#include "site_protocol.h"
#include "static_files.h"

namespace {

using sitehub::PasswordHash;

TEST(PasswordHash, MadeHashChecksOnlyItsPassword) {
  std::string salt, hash, salt2, hash2;
  ASSERT_TRUE(PasswordHash::Make("s3cret pass", &salt, &hash));
  EXPECT_EQ(salt.size(), 2 * PasswordHash::kSaltBytes);
  EXPECT_EQ(hash.size(), 2 * PasswordHash::kHashBytes);
  EXPECT_TRUE(PasswordHash::Check("s3cret pass", salt, hash));
  EXPECT_FALSE(PasswordHash::Check("s3cret pasS", salt, hash));
  EXPECT_FALSE(PasswordHash::Check("", salt, hash));
  // A new salt every time: the same password hashes differently.
  ASSERT_TRUE(PasswordHash::Make("s3cret pass", &salt2, &hash2));
  EXPECT_NE(salt, salt2);
  EXPECT_NE(hash, hash2);
  EXPECT_TRUE(PasswordHash::Check("s3cret pass", salt2, hash2));
}

TEST(PasswordHash, KnownAnswerAndBadInput) {
  // Argon2id, 3 passes, 32 MiB, salt 00..0f: fixed, or stored hashes break.
  std::string hash;
  ASSERT_TRUE(PasswordHash::Derive("password", "000102030405060708090a0b0c0d0e0f", &hash));
  std::string again;
  ASSERT_TRUE(PasswordHash::Derive("password", "000102030405060708090A0B0C0D0E0F", &again));
  EXPECT_EQ(hash, again) << "hex of either case";
  struct Case {
    const char* password;
    const char* salt;
  } cases[] = {{"password", "0001"},
               {"password", "000102030405060708090a0b0c0d0e0f00"},
               {"password", "000102030405060708090a0b0c0d0e0g"},
               {"", "000102030405060708090a0b0c0d0e0f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.salt);
    std::string out = "untouched";
    EXPECT_FALSE(PasswordHash::Derive(c.password, c.salt, &out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(PasswordHash::Check(c.password, c.salt, hash));
  }
  EXPECT_FALSE(PasswordHash::Check("password", "000102030405060708090a0b0c0d0e0f", hash + "00"));
  EXPECT_FALSE(
      PasswordHash::Check(std::string(300, 'x'), "000102030405060708090a0b0c0d0e0f", hash));
}

TEST(SessionStore, FindRemoveAndIdleEnd) {
  sitehub::SessionStore s;
  std::string a = s.Create("alice", 1000), b = s.Create("bob", 1000);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(s.Find(a, 2000), "alice");
  EXPECT_EQ(s.Find(b, 2000), "bob");
  EXPECT_EQ(s.Find("", 2000), "");
  EXPECT_EQ(s.Find(a.substr(1), 2000), "");
  s.Remove(a);
  EXPECT_EQ(s.Find(a, 2000), "");
  // Use keeps a session open; idleness ends it.
  EXPECT_EQ(s.Find(b, 2000 + sitehub::SessionStore::kIdleMs), "bob");
  EXPECT_EQ(s.Find(b, 2001 + 2 * sitehub::SessionStore::kIdleMs), "");
}

TEST(SessionStore, BoundedOldestGoes) {
  sitehub::SessionStore s;
  std::string first = s.Create("u", 0);
  for (size_t i = 1; i < sitehub::SessionStore::kMaxSessions; ++i) s.Create("u", 10 + i);
  std::string last = s.Create("u", 100000);
  EXPECT_EQ(s.Find(first, 100001), "");
  EXPECT_EQ(s.Find(last, 100001), "u");
}

TEST(LoginThrottle, DoublesPerFailureUpToTheCapAndForgets) {
  sitehub::LoginThrottle t;
  const int64_t want[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  int64_t now = 0;
  for (int64_t w : want) EXPECT_EQ(t.Failed("10.0.0.1", now += 100), w);
  EXPECT_EQ(t.Failed("10.0.0.2", now), 1000) << "per address";
  t.Succeeded("10.0.0.1");
  EXPECT_EQ(t.Failed("10.0.0.1", now), 1000) << "a success starts again";
  EXPECT_EQ(t.Failed("10.0.0.1", now), 2000);
  EXPECT_EQ(t.Failed("10.0.0.1", now + sitehub::LoginThrottle::kForgetMs + 1), 1000);
}

TEST(RateLimiter, BurstThenOnePerPeriod) {
  sitehub::RateLimiter r(3, 1000);
  EXPECT_TRUE(r.Allow("a", 0));
  EXPECT_TRUE(r.Allow("a", 1));
  EXPECT_TRUE(r.Allow("a", 2));
  EXPECT_FALSE(r.Allow("a", 3));
  EXPECT_TRUE(r.Allow("b", 3)) << "per address";
  EXPECT_FALSE(r.Allow("a", 999));
  EXPECT_TRUE(r.Allow("a", 1001));
  EXPECT_FALSE(r.Allow("a", 1002));
  // A long pause refills to the burst, not beyond.
  int allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += r.Allow("a", 100000);
  EXPECT_EQ(allowed, 3);
}

TEST(StaticFiles, ServesTheRootOnlyWithKnownTypes) {
  std::string dir = testsupport::MakeTempDir("static");
  ASSERT_EQ(system(("mkdir -p " + dir + "/root/lang " + dir + "/lib").c_str()), 0);
  std::ofstream(dir + "/root/index.html") << "<p>hi</p>";
  std::ofstream(dir + "/root/lang/en.json") << "{}";
  std::ofstream(dir + "/root/.hidden.js") << "x";
  std::ofstream(dir + "/root/notes.md") << "x";
  std::ofstream(dir + "/secret.txt") << "secret";
  std::ofstream(dir + "/lib/u.min.js") << "lib";
  ASSERT_EQ(symlink((dir + "/secret.txt").c_str(), (dir + "/root/link.txt").c_str()), 0);
  sitehub::StaticFiles files(dir + "/root", {{"vendor", dir + "/lib"}});
  struct Case {
    const char* path;
    int status;
    const char* mime;
    const char* body;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<p>hi</p>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<p>hi</p>"},
      {"/lang/en.json", 200, "application/json", "{}"},
      {"/vendor/u.min.js", 200, "text/javascript; charset=utf-8", "lib"},
      {"/../secret.txt", 404, "", ""},
      {"/lang/../index.html", 404, "", ""},
      {"/vendor/../../secret.txt", 404, "", ""},
      {"/link.txt", 404, "", ""},
      {"/.hidden.js", 404, "", ""},
      {"/notes.md", 404, "", ""},
      {"/missing.html", 404, "", ""},
      {"//index.html", 404, "", ""},
      {"/index.html/", 404, "", ""},
      {"/lang/", 404, "", ""},
      {"/%2e%2e/secret.txt", 404, "", ""},
      {"index.html", 404, "", ""},
      {"/a\\b.html", 404, "", ""},
      {"/vendor", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body, mime;
    EXPECT_EQ(files.Get(c.path, &body, &mime), c.status);
    if (c.status == 200) {
      EXPECT_EQ(mime, c.mime);
      EXPECT_EQ(body, c.body);
    }
  }
}

TEST(LiveFeed, WaitersGetOnlyWhatChanged) {
  sitehub::LiveFeed feed;
  feed.Update("Z1", "{1}");
  feed.Update("Z2", "{2}");
  uint64_t v = 0;
  auto all = feed.Wait(&v, 10);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_TRUE(feed.Wait(&v, 10).empty()) << "nothing new";
  std::thread writer([&] { feed.Update("Z2", "{2b}"); });
  std::map<std::string, std::string> got;
  while (got.empty()) got = feed.Wait(&v, 60000);
  writer.join();
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"Z2", "{2b}"}}));
  std::thread closer([&] { feed.Close(); });
  EXPECT_TRUE(feed.Wait(&v, 60000).empty());
  closer.join();
}

class Recorder : public sitehub::Publisher {
 public:
  bool Publish(const std::string& topic, const std::string&, bool) override {
    topics.push_back(topic);
    return true;
  }
  std::vector<std::string> topics;
};

TEST(FeedPublisher, PassesEverythingOnAndFeedsZoneCounts) {
  Recorder next;
  sitehub::LiveFeed feed;
  sitehub::FeedPublisher p(&next, &feed);
  EXPECT_TRUE(p.Publish(siteproto::AckTopic("C1"), "{\"ack\":1}", false));
  EXPECT_TRUE(p.Publish(siteproto::ZoneTopic("L1-A"), "{\"zone\":\"L1-A\"}", true));
  EXPECT_EQ(next.topics,
            (std::vector<std::string>{siteproto::AckTopic("C1"), siteproto::ZoneTopic("L1-A")}));
  uint64_t v = 0;
  EXPECT_EQ(feed.Wait(&v, 10),
            (std::map<std::string, std::string>{{"L1-A", "{\"zone\":\"L1-A\"}"}}));
}

TEST(CookieValue, FindsTheNamedCookie) {
  struct Case {
    const char* header;
    const char* want;
  } cases[] = {{"sitehub_session=abc", "abc"},
               {"a=1; sitehub_session=abc; b=2", "abc"},
               {"xsitehub_session=abc", ""},
               {"sitehub_session", ""},
               {"", ""},
               {"a=1;sitehub_session=", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(sitehub::CookieValue(c.header, "sitehub_session"), c.want);
  }
}

}  // namespace
