// The HTTP layer as pure functions: path and cookie text, the request parser,
// the multipart parser, endpoint matching and static files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "endpoint_table.h"
#include "fake_connection.h"
#include "http_request_parser.h"
#include "http_text.h"
#include "multipart_parser.h"
#include "services.h"
#include "static_file_cache.h"
#include "static_file_server.h"

namespace {

using webserver::HttpRequestParser;
using webserver::MultipartParser;

TEST(HttpText, NormalizesTargetPaths) {
  struct Case {
    std::string target;
    std::string path;
  };
  const Case cases[] = {
      {"/", "/"},
      {"/a/b.html?x=1", "/a/b.html"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/%2e%2e/%2E%2E/etc/passwd", "/etc/passwd"},
      {"/html/htmldata/Login.html/../../../index.html", "/index.html"},
      {"/x%2fy", "/x/y"},
      {"/dir/", "/dir/"},
      {"/dir/..", "/"},
      {"/a%zz%4", "/a%zz%4"},
      {"/a%00b", std::string("/a\0b", 4)},
      {"relative", "/relative"},
      {"/html/css/style.css?v=2", "/html/css/style.css"},
      {"//a", "//a"},
      {"/a//", "/a//"},
      {"/a/b/", "/a/b/"},
      {"/a/.hidden/b", "/a/.hidden/b"},
      {"/a/..b", "/a/..b"},
      {"/a/b/.", "/a/b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(webserver::NormalizeTargetPath(c.target), c.path);
  }
}

TEST(StaticFileCache, ServesKeptContentsOnlyWhileTheFileIsUnchanged) {
  struct stat old_file = {};
  old_file.st_dev = 1;
  old_file.st_ino = 7;
  old_file.st_size = 3;
  old_file.st_mtim.tv_sec = time(nullptr) - 60;
  old_file.st_ctim = old_file.st_mtim;
  webserver::StaticFileCache cache;
  cache.Keep("/r/a.css", old_file, "abc");
  const std::string* kept = cache.Find("/r/a.css", old_file);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, "abc");
  EXPECT_EQ(cache.Find("/r/b.css", old_file), nullptr);
  struct Change {
    const char* what;
    void (*apply)(struct stat*);
  };
  const Change changes[] = {
      {"inode", [](struct stat* st) { st->st_ino = 8; }},
      {"size", [](struct stat* st) { st->st_size = 4; }},
      {"mtime", [](struct stat* st) { st->st_mtim.tv_nsec = 1; }},
      {"ctime", [](struct stat* st) { st->st_ctim.tv_sec += 1; }},
      {"device", [](struct stat* st) { st->st_dev = 2; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    struct stat now = old_file;
    c.apply(&now);
    EXPECT_EQ(cache.Find("/r/a.css", now), nullptr);
  }
  // A file changed a moment ago is not kept; nor are contents of another size.
  struct stat fresh = old_file;
  fresh.st_ctim.tv_sec = time(nullptr);
  cache.Keep("/r/fresh.css", fresh, "abc");
  EXPECT_EQ(cache.Find("/r/fresh.css", fresh), nullptr);
  cache.Keep("/r/short.css", old_file, "ab");
  EXPECT_EQ(cache.Find("/r/short.css", old_file), nullptr);
}

TEST(HttpText, FindsCookieValues) {
  struct Case {
    const char* header;
    const char* name;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"korvane_parking=123", "korvane_parking", true, "123"},
      {"a=1; korvane_parking=-77 ; b=2", "korvane_parking", true, "-77"},
      {"a=1,korvane_parking=\"5\"", "korvane_parking", true, "5"},
      {"xkorvane_parking=9", "korvane_parking", false, ""},
      {"korvane_parking", "korvane_parking", false, ""},
      {"korvane_parking=", "korvane_parking", true, ""},
      {"", "korvane_parking", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::optional<std::string> v = webserver::CookieValue(c.header, c.name);
    ASSERT_EQ(v.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

TEST(HttpText, ReadsLeadingDecimalsAsStrtoll) {
  const std::string cases[] = {
      "123",
      "-77",
      "+5",
      "  42",
      "\t\n\v\f\r9",
      "007",
      "12abc",
      "abc",
      "",
      "-",
      "+",
      " -",
      "0",
      "-0",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "99999999999999999999",
      "-99999999999999999999",
      "1 2",
      std::string("4\0"
                  "5",
                  3),
      std::string("\0"
                  "7",
                  2),
      "--3",
      "+-3",
      "0x10",
      " +12",
      "999999999999999999",
      "-999999999999999999",
      "1000000000000000000",
      "00000000000000000000000123",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(webserver::LeadingDecimal(c), strtoll(c.c_str(), nullptr, 10));
  }
}

// Feeds `text` to a parser in pieces of `step` bytes, the way a connection
// does: unused bytes are given again with the next piece.
std::vector<webserver::HttpRequest> ParseAll(HttpRequestParser& p, const std::string& text,
                                             size_t step) {
  std::vector<webserver::HttpRequest> done;
  std::string pending;
  for (size_t pos = 0; pos < text.size(); pos += step) {
    pending += text.substr(pos, step);
    for (;;) {
      size_t used = p.Put(pending);
      pending.erase(0, used);
      if (p.state() == HttpRequestParser::State::kDone) {
        done.push_back(p.request());
        p.Reset();
        continue;
      }
      if (p.state() == HttpRequestParser::State::kError || used == 0 || pending.empty()) break;
    }
    if (p.state() == HttpRequestParser::State::kError) break;
  }
  return done;
}

TEST(HttpRequestParser, ParsesPipelinedRequestsInAnyPieces) {
  const std::string first =
      "POST /bus_request_message.php?a=b HTTP/1.1\r\nHost: x\r\nCookie: korvane_parking=5\r\n"
      "Content-Length: 11\r\n\r\n{\"type\":1}\n";
  const std::string second =
      "GET /html/%2e%2e/style.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  for (size_t step : {1u, 3u, 17u, 4096u}) {
    SCOPED_TRACE(step);
    HttpRequestParser p(65536);
    auto reqs = ParseAll(p, first + second, step);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].uri, "/bus_request_message.php");
    EXPECT_EQ(reqs[0].query, "a=b");
    EXPECT_EQ(reqs[0].body, "{\"type\":1}\n");
    EXPECT_EQ(reqs[0].raw, first);
    ASSERT_TRUE(reqs[0].Header("cookie"));
    EXPECT_EQ(*reqs[0].Header("COOKIE"), "korvane_parking=5");
    EXPECT_TRUE(reqs[0].keep_alive);
    EXPECT_EQ(reqs[1].uri, "/style.css");
    EXPECT_EQ(reqs[1].version, 10);
    EXPECT_TRUE(reqs[1].keep_alive);
    EXPECT_EQ(reqs[1].raw, second);
  }
}

TEST(HttpRequestParser, FindsHeaderFieldsByName) {
  const std::string text =
      "GET / HTTP/1.1\r\nHost: cam\r\ncOOKIE:  a=1 \r\nX-Folded: one\r\n two\r\n"
      "Empty:\r\nCookie: second\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    const char* value;  // null: absent
  };
  const Case cases[] = {
      {"cookie", "a=1"},       {"COOKIE", "a=1"}, {"x-folded", "one two"},    {"empty", ""},
      {"content-length", "0"}, {"Host", "cam"},   {"Authorization", nullptr}, {"cookies", nullptr},
      {"cooki", nullptr},
  };
  for (size_t step : {1u, 5u, 4096u}) {
    HttpRequestParser p(65536);
    auto reqs = ParseAll(p, text, step);
    ASSERT_EQ(reqs.size(), 1u);
    const webserver::HttpRequest& r = reqs[0];
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(step) + " " + c.name);
      const std::optional<std::string_view> value = r.Header(c.name);
      ASSERT_EQ(value.has_value(), c.value != nullptr);
      if (c.value) {
        EXPECT_EQ(*value, c.value);
      }
    }
    // A value asked for stays while others are asked for.
    const std::optional<std::string_view> host = r.Header("host");
    ASSERT_TRUE(r.Header("x-folded"));
    EXPECT_EQ(*host, "cam");
    const std::vector<std::string> names = {"Host",  "cOOKIE", "X-Folded",
                                            "Empty", "Cookie", "Content-Length"};
    ASSERT_EQ(r.field_count(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(r.FieldName(i), names[i]);
    EXPECT_EQ(r.FieldValue(4), "second");
  }
}

TEST(HttpRequestParser, KeepsBodiesUpToTheLimit) {
  struct Case {
    size_t size;
    bool chunked;
    bool ok;
  };
  const Case cases[] = {
      {65536, false, true}, {65537, false, false}, {65536, true, true}, {65537, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
    std::string body(c.size, 'x');
    std::string text = "POST /a.php HTTP/1.1\r\n";
    if (c.chunked) {
      text += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t pos = 0; pos < body.size(); pos += 1000) {
        std::string piece = body.substr(pos, 1000);
        char len[16];
        snprintf(len, sizeof len, "%zx\r\n", piece.size());
        text += len + piece + "\r\n";
      }
      text += "0\r\n\r\n";
    } else {
      text += "Content-Length: " + std::to_string(c.size) + "\r\n\r\n" + body;
    }
    HttpRequestParser p(65536);
    auto reqs = ParseAll(p, text, 8192);
    if (c.ok) {
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].body, body);
    } else {
      EXPECT_TRUE(reqs.empty());
      EXPECT_EQ(p.state(), HttpRequestParser::State::kError);
      EXPECT_TRUE(p.body_too_large());
    }
  }
}

TEST(HttpRequestParser, StreamsBodyToSinkWithoutLimit) {
  std::string body(200000, 'b');
  std::string text = "POST /upload HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + body;
  HttpRequestParser p(16);
  std::string streamed;
  std::string pending = text;
  size_t used = p.Put(pending);
  pending.erase(0, used);
  ASSERT_EQ(p.state(), HttpRequestParser::State::kBody);
  p.StreamBody([&](std::string_view piece) { streamed.append(piece.data(), piece.size()); });
  while (!pending.empty() && p.state() == HttpRequestParser::State::kBody) {
    size_t n = p.Put(pending.substr(0, 7000));
    pending.erase(0, n);
  }
  EXPECT_EQ(p.state(), HttpRequestParser::State::kDone);
  EXPECT_EQ(streamed, body);
  EXPECT_TRUE(p.request().body.empty());
}

TEST(HttpRequestParser, RejectsMalformedInput) {
  const char* bad[] = {"GARBAGE\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
                       "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    HttpRequestParser p(65536);
    p.Put(text);
    EXPECT_EQ(p.state(), HttpRequestParser::State::kError);
    EXPECT_FALSE(p.body_too_large());
  }
}

// Records multipart events as one text per event.
class Recorder : public MultipartParser::Listener {
 public:
  void OnPartBegin(std::string_view name, std::string_view file) override {
    Flush();
    events.push_back("begin " + std::string(name) + " " + std::string(file));
  }
  void OnPartData(std::string_view d) override { data.append(d.data(), d.size()); }
  void OnPartEnd() override {
    Flush();
    events.push_back("end");
  }
  void Flush() {
    if (!data.empty()) events.push_back("data " + data);
    data.clear();
  }
  std::vector<std::string> events;
  std::string data;
};

std::string FormBody(const std::string& boundary) {
  return "preamble\r\n--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n"
         "\x01\x02\r\n--not-it\r\n\r-" +
         std::string("\0tail", 5) + "\r\n--" + boundary +
         "  \r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--" + boundary +
         "--\r\nepilogue";
}

TEST(MultipartParser, DeliversPartsWhateverThePieces) {
  const std::string boundary = "----kx7MA4YWxkTrZu0gW";
  const std::string body = FormBody(boundary);
  const std::vector<std::string> want = {
      "begin file fw.bin",
      "data \x01\x02\r\n--not-it\r\n\r-" + std::string("\0tail", 5),
      "end",
      "begin note ",
      "data hi",
      "end"};
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Recorder rec;
    MultipartParser p(boundary, &rec);
    for (size_t pos = 0; pos < body.size();) {
      size_t n = round == 0 ? body.size() : 1 + rng() % 9;
      ASSERT_TRUE(p.Feed(body.substr(pos, n)));
      pos += n;
    }
    p.Finish();
    EXPECT_TRUE(p.complete());
    EXPECT_EQ(rec.events, want);
  }
}

// Large part data full of near-delimiters (the boundary cut short or with
// one byte changed, CR LF dashes), for boundaries of any length and pieces
// small and large: the data comes out whole and unchanged.
TEST(MultipartParser, FindsOnlyTheRealDelimiterInLargeData) {
  std::mt19937 rng(3);
  for (size_t boundary_size : {1u, 2u, 21u, 70u, 200u, 300u}) {
    std::string boundary;
    for (size_t i = 0; i < boundary_size; ++i) boundary += static_cast<char>('a' + rng() % 26);
    std::string data;
    while (data.size() < 200000) {
      data += static_cast<char>(rng());
      if (rng() % 500 == 0) {
        std::string near = "\r\n--" + boundary;
        if (rng() % 2) {
          near.pop_back();
        } else {
          near[rng() % near.size()] ^= 0x20;
        }
        data += near + '\0';  // nothing completes it
      }
    }
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + data +
                             "\r\n--" + boundary + "--\r\n";
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{16384}, size_t{65539}}) {
      SCOPED_TRACE("boundary " + std::to_string(boundary_size) + " piece " + std::to_string(piece));
      Recorder rec;
      MultipartParser p(boundary, &rec);
      for (size_t pos = 0; pos < body.size();) {
        size_t n = piece == 0 ? body.size() : piece == 1 ? 1 + rng() % 97 : piece;
        ASSERT_TRUE(p.Feed(std::string_view(body).substr(pos, n)));
        pos += n;
      }
      EXPECT_TRUE(p.complete());
      rec.Flush();
      ASSERT_EQ(rec.events.size(), 3u);
      EXPECT_EQ(rec.events[0], "begin f ");
      EXPECT_TRUE(rec.events[1] == "data " + data) << "data differs";
      EXPECT_EQ(rec.events[2], "end");
    }
  }
}

// Part data arriving in one large piece after the part's headers, with the
// delimiter starting at every offset around 16 KiB and 32 KiB steps.
TEST(MultipartParser, FindsTheDelimiterAtAnyOffsetOfALargePiece) {
  const std::string boundary = "q7Zx";
  const std::string delimiter = "\r\n--" + boundary;
  std::vector<size_t> sizes;
  for (size_t step : {16384u, 32768u}) {
    for (size_t n = step - delimiter.size() - 2; n <= step + 2; ++n) sizes.push_back(n);
  }
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = "\r\n-q7Z"[i % 7];
    Recorder rec;
    MultipartParser p(boundary, &rec);
    ASSERT_TRUE(p.Feed("--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n"));
    ASSERT_TRUE(p.Feed(data + delimiter + "--\r\n"));
    EXPECT_TRUE(p.complete());
    rec.Flush();
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_TRUE(rec.events[1] == "data " + data) << "data differs";
  }
}

TEST(MultipartParser, EndsAnOpenPartWhenTheBodyStops) {
  const std::string boundary = "xyz";
  Recorder rec;
  MultipartParser p(boundary, &rec);
  ASSERT_TRUE(p.Feed("--xyz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc\r\n--x"));
  p.Finish();  // the connection dropped here
  rec.Flush();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"begin f ", "data abc\r\n--x", "end"}));
}

TEST(MultipartParser, SurvivesRandomBytes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string body = FormBody("b");
    for (int i = 0; i < 8; ++i) body[rng() % body.size()] = static_cast<char>(rng());
    Recorder rec;
    MultipartParser p("b", &rec);
    for (size_t pos = 0; pos < body.size(); pos += 5) p.Feed(body.substr(pos, 5));
    p.Finish();
    int begins = 0, ends = 0;
    for (const std::string& e : rec.events) {
      begins += e.rfind("begin", 0) == 0;
      ends += e == "end";
    }
    EXPECT_EQ(begins, ends);  // every part that began also ended
  }
}

TEST(MultipartParser, FindsTheBoundary) {
  EXPECT_EQ(MultipartParser::BoundaryOf("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(MultipartParser::BoundaryOf("Multipart/Form-Data; charset=x; boundary=\"a b\""), "a b");
  EXPECT_EQ(MultipartParser::BoundaryOf("application/json"), std::nullopt);
  EXPECT_EQ(MultipartParser::BoundaryOf("multipart/form-data"), std::nullopt);
}

TEST(EndpointTable, MatchesLongestPrefixIgnoringCase) {
  webserver::EndpointTable t;
  t.Add("/u", nullptr);
  t.Add("/html/htmldata/Login.html", nullptr);
  t.Add("/logout", nullptr);
  t.Add("/log", nullptr);
  t.Add("/LOG", nullptr);  // same length: the one added first wins
  t.Add("/upload", nullptr, true);
  struct Case {
    const char* uri;
    const char* pattern;  // null: no endpoint
  };
  const Case cases[] = {
      {"/logout", "/logout"},  {"/LOGOUT/x", "/logout"},
      {"/logfile", "/log"},    {"/upload", "/upload"},
      {"/Uploads", "/upload"}, {"/html/htmldata/login.html", "/html/htmldata/Login.html"},
      {"/lo", nullptr},        {"/x/logout", nullptr},
      {"/ux", "/u"},           {"/Upload/a", "/upload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto* e = t.Match(c.uri);
    if (!c.pattern) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->pattern, c.pattern);
    }
  }
}

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = testsupport::MakeTempDir("static");
    root_ = top_ + "/root";
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/html").c_str(), 0755);
    Write(top_ + "/secret.txt", "secret");
    Write(root_ + "/style.css", "body{}");
    Write(root_ + "/html/index.html", "<p>i</p>");
  }
  static void Write(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  std::string Get(const std::string& target, bool keep_alive = true) {
    webserver::HttpRequest r;
    r.method = "GET";
    r.target = target;
    r.uri = webserver::NormalizeTargetPath(target);
    r.keep_alive = keep_alive;
    webtest::FakeConnection conn;
    webserver::StaticFileServer(root_ + "/").Serve(conn, r);
    closing_ = conn.closing;
    return conn.out;
  }
  std::string top_, root_;
  bool closing_ = false;
};

TEST_F(StaticFiles, NeverLeavesTheRoot) {
  const char* escapes[] = {"/../secret.txt", "/%2e%2e/secret.txt", "/html/..%2f..%2fsecret.txt",
                           "/html/%2E%2E/%2E%2E/secret.txt", "/secret.txt%00.css"};
  for (const char* target : escapes) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Get(target).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  }
  webserver::StaticFileServer s(root_);
  EXPECT_EQ(s.Resolve("/a/../../../x"), root_ + "/x");
  EXPECT_EQ(s.Resolve(std::string("/a\0b", 4)), std::nullopt);
}

TEST_F(StaticFiles, ServesFilesWithTypeAndLength) {
  EXPECT_EQ(Get("/style.css"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 6\r\n"
            "Connection: keep-alive\r\n\r\nbody{}");
  EXPECT_FALSE(closing_);
  EXPECT_EQ(Get("/html", false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n"
            "Connection: close\r\n\r\n<p>i</p>");
  EXPECT_TRUE(closing_);
  EXPECT_EQ(Get("/missing.js"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
            "Connection: keep-alive\r\n\r\nNot Found");
  EXPECT_EQ(webserver::StaticFileServer::MimeType("/a/b.JPG"), "image/jpeg");
  EXPECT_EQ(webserver::StaticFileServer::MimeType("/a.b/noext"), "text/plain");
}

}  // namespace
