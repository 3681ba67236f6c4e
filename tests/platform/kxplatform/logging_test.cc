#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "kxlogging.h"
#include "services.h"

namespace {

TEST(Logging, WritesLevelFilteredLinesToTheConfiguredFile) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/x.log";
  setenv("KXLOG_FILE", path.c_str(), 1);
  setenv("KXLOG_LEVEL", "2", 1);
  char name[] = "/opt/bin/spotcore";
  char* argv[] = {name, nullptr};
  InitKxLogging(1, argv);
  CKxLogStream(1, "a/b/info.cc", 11, 0) << "hidden";
  CKxLogStream(2, "a/b/notice.cc", 22, 0) << "shown " << 42;
  KxLog(KX_LOG_ERROR, 0, "err.cc", 33, "code %d", 7);
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  unsetenv("KXLOG_LEVEL");
  InitKxLogging(1, argv);

  std::string text = testsupport::ReadFile(path);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("[NOTICE] spotcore["), std::string::npos);
  EXPECT_NE(text.find("notice.cc:22: shown 42\n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR]"), std::string::npos);
  EXPECT_NE(text.find("err.cc:33: code 7\n"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(Logging, LinesFromTwoThreadsNeverInterleave) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/t.log";
  setenv("KXLOG_FILE", path.c_str(), 1);
  InitKxLogging(0, nullptr);
  auto writer = [](char c) {
    for (int i = 0; i < 500; ++i) CKxLogStream(1, "t.cc", 1, 0) << std::string(200, c);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  InitKxLogging(0, nullptr);

  std::string text = testsupport::ReadFile(path);
  size_t lines = 0, pos = 0;
  while ((pos = text.find('\n', pos)) != std::string::npos) {
    size_t start = text.rfind("t.cc:1: ", pos);
    ASSERT_NE(start, std::string::npos);
    std::string body = text.substr(start + 8, pos - start - 8);
    ASSERT_EQ(body.size(), 200u);
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
    ++lines;
    ++pos;
  }
  EXPECT_EQ(lines, 1000u);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// Two threads write far more than the cap: the file rotates, three older
// files are kept, none grows past the cap, and every line stays whole.
TEST(Logging, TheFileRotatesAtItsCapKeepingThreeOlderFiles) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/r.log";
  constexpr size_t kCap = 16384;
  setenv("KXLOG_FILE", path.c_str(), 1);
  setenv("KXLOG_MAX_BYTES", std::to_string(kCap).c_str(), 1);
  InitKxLogging(0, nullptr);
  auto writer = [](char c) {
    for (int i = 0; i < 500; ++i) CKxLogStream(1, "r.cc", 1, 0) << std::string(200, c);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  CKxLogStream(1, "r.cc", 2, 0) << "last";
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  unsetenv("KXLOG_MAX_BYTES");
  InitKxLogging(0, nullptr);

  const std::vector<std::string> files = {path, path + ".1", path + ".2", path + ".3"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string text = testsupport::ReadFile(file);
    EXPECT_LE(text.size(), kCap);
    EXPECT_FALSE(text.empty());
    size_t pos = 0, end;
    while ((end = text.find('\n', pos)) != std::string::npos) {
      const std::string line = text.substr(pos, end - pos);
      const size_t body = line.find("r.cc:");
      ASSERT_NE(body, std::string::npos) << line;
      if (line.compare(body, 8, "r.cc:1: ") == 0) {
        EXPECT_EQ(line.size() - body - 8, 200u);
      }
      pos = end + 1;
    }
    EXPECT_EQ(pos, text.size());
  }
  EXPECT_NE(testsupport::ReadFile(path).find("r.cc:2: last\n"), std::string::npos);
  EXPECT_NE(access((path + ".4").c_str(), F_OK), 0);
  for (const std::string& file : files) unlink(file.c_str());
  rmdir(dir.c_str());
}

// The stream prints what an ostream prints, whichever mix of values a line has.
TEST(Logging, ABatchWritesItsLinesWholeAndInOrderWhenItEnds) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/b.log";
  setenv("KXLOG_FILE", path.c_str(), 1);
  InitKxLogging(0, nullptr);
  std::string during_inner, during_outer, after_many;
  {
    kxlog::LineBatch outer;
    CKxLogStream(3, "b.cc", 1, 0) << "first";
    {
      kxlog::LineBatch inner;
      KxLog(KX_LOG_ERROR, 0, "b.cc", 2, "second %d", 2);
    }
    during_inner = testsupport::ReadFile(path);
    CKxLogStream(1, "b.cc", 3, 0) << "third";
    during_outer = testsupport::ReadFile(path);
    // More than the batch holds: the first lines go out before it ends.
    for (int i = 0; i < 300; ++i) CKxLogStream(1, "b.cc", 4, 0) << std::string(300, 'x');
    after_many = testsupport::ReadFile(path);
  }
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  InitKxLogging(0, nullptr);

  EXPECT_EQ(during_inner, "");
  EXPECT_EQ(during_outer, "");
  EXPECT_NE(after_many.find("b.cc:1: first\n"), std::string::npos);
  std::string text = testsupport::ReadFile(path);
  const size_t first = text.find("b.cc:1: first\n");
  const size_t second = text.find("b.cc:2: second 2\n");
  const size_t third = text.find("b.cc:3: third\n");
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  size_t whole = 0;
  for (size_t pos = 0; (pos = text.find("b.cc:4: ", pos)) != std::string::npos; ++pos) {
    whole += text.compare(pos + 8, 301, std::string(300, 'x') + "\n") == 0;
  }
  EXPECT_EQ(whole, 300u);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(Logging, StreamPrintsValuesAsAnOstream) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/v.log";
  setenv("KXLOG_FILE", path.c_str(), 1);
  InitKxLogging(0, nullptr);
  char writable[] = "mutable";
  const std::string long_text(900, 'L');
  const struct {
    const char* what;
    std::function<void(CKxLogStream&)> log;
    std::function<void(std::ostream&)> reference;
  } cases[] = {
      {"text and integers",
       [&](CKxLogStream& l) {
         l << "a " << -7 << ' ' << 42u << ' ' << -9000000000LL << ' ' << 18446744073709551615ULL;
       },
       [&](std::ostream& o) {
         o << "a " << -7 << ' ' << 42u << ' ' << -9000000000LL << ' ' << 18446744073709551615ULL;
       }},
      {"char pointers and strings",
       [&](CKxLogStream& l) {
         l << writable << std::string("|s|") << static_cast<const char*>(nullptr);
       },
       [&](std::ostream& o) { o << writable << std::string("|s|") << "(null)"; }},
      {"floating point, bool, small integers",
       [&](CKxLogStream& l) {
         l << 1.5 << ' ' << 0.1f << ' ' << true << ' ' << short(-3) << ' '
           << static_cast<unsigned char>('u');
       },
       [&](std::ostream& o) {
         o << 1.5 << ' ' << 0.1f << ' ' << true << ' ' << short(-3) << ' '
           << static_cast<unsigned char>('u');
       }},
      {"manipulator applies to the rest of the line",
       [&](CKxLogStream& l) { l << 255 << " 0x" << std::hex << 255 << ' ' << 16u; },
       [&](std::ostream& o) { o << 255 << " 0x" << std::hex << 255 << ' ' << 16u; }},
      {"longer than the inline buffer",
       [&](CKxLogStream& l) { l << long_text << 1 << long_text << 2.5; },
       [&](std::ostream& o) { o << long_text << 1 << long_text << 2.5; }},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    CKxLogStream line(1, "v.cc", 5, 0);
    c.log(line);
    std::ostringstream o;
    c.reference(o);
    expected.push_back(o.str());
  }
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  InitKxLogging(0, nullptr);

  std::istringstream text(testsupport::ReadFile(path));
  std::string line;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_TRUE(std::getline(text, line));
    size_t at = line.find("v.cc:5: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(line.substr(at + 8), expected[i]);
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// The head of each line names its own level, process and place, however many
// places log in turn (neighbouring lines of one file, a long file name, a
// renamed process), written alone or in a batch.
TEST(Logging, EveryLineCarriesTheHeadOfItsPlace) {
  std::string dir = testsupport::MakeTempDir("log");
  std::string path = dir + "/h.log";
  setenv("KXLOG_FILE", path.c_str(), 1);
  char first_name[] = "/opt/bin/first";
  char second_name[] = "second";
  char* first_argv[] = {first_name, nullptr};
  char* second_argv[] = {second_name, nullptr};
  const std::string long_file = "src/" + std::string(120, 'f') + ".cc";
  struct Place {
    int level;
    const char* file;
    int line;
  };
  std::vector<Place> places;
  const char* files[] = {"a/one.cc", "two.cc", long_file.c_str()};
  for (const char* file : files) {
    for (int line : {1, 9, 17, 25, 33, 41, 49, 57, 65, 100000}) {
      places.push_back({1 + line % 4, file, line});
    }
  }
  const char* tags[] = {"[LOG] ", "[INFO] ", "[NOTICE] ", "[ERROR] ", "[LOG] "};
  std::vector<std::string> expected;
  auto expect = [&](const std::string& name, const Place& p, const std::string& text) {
    std::string base = p.file;
    base = base.substr(base.rfind('/') + 1).substr(0, 96);
    expected.push_back(tags[p.level] + name + "[" + std::to_string(getpid()) + "] " + base + ":" +
                       std::to_string(p.line) + ": " + text);
  };
  InitKxLogging(1, first_argv);
  for (int round = 0; round < 3; ++round) {
    kxlog::LineBatch* batch = round == 2 ? new kxlog::LineBatch : nullptr;
    for (const Place& p : places) {
      std::string text = "r" + std::to_string(round);
      if (p.line % 2) {
        CKxLogStream(p.level, p.file, p.line, 0) << text;
      } else {
        KxLog(p.level, 0, p.file, p.line, "%s", text.c_str());
      }
      expect("first", p, text);
    }
    delete batch;
  }
  InitKxLogging(1, second_argv);
  CKxLogStream(places[0].level, places[0].file, places[0].line, 0) << "renamed";
  expect("second", places[0], "renamed");
  ExitKxLogging();
  unsetenv("KXLOG_FILE");
  InitKxLogging(0, nullptr);

  std::istringstream text(testsupport::ReadFile(path));
  std::string line;
  for (const std::string& e : expected) {
    SCOPED_TRACE(e);
    ASSERT_TRUE(std::getline(text, line));
    // "YYYY-MM-DD HH:MM:SS.mmm " before the rest.
    ASSERT_GT(line.size(), 24u);
    const std::string stamp = line.substr(0, 24);
    for (size_t i : {4u, 7u}) EXPECT_EQ(stamp[i], '-');
    for (size_t i : {13u, 16u}) EXPECT_EQ(stamp[i], ':');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(stamp[19], '.');
    EXPECT_EQ(stamp[23], ' ');
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u, 20u, 21u, 22u}) {
      EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << i;
    }
    EXPECT_EQ(line.substr(24), e);
  }
  EXPECT_FALSE(std::getline(text, line));
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// Below the minimum level neither the line nor the operands of KX_LOG are made.
TEST(Logging, DisabledLevelEvaluatesNoOperand) {
  setenv("KXLOG_LEVEL", "3", 1);
  InitKxLogging(0, nullptr);
  int evaluated = 0;
  auto operand = [&] { return ++evaluated; };
  KX_LOG(KX_LOG_INFO) << "hidden " << operand();
  bool else_taken = false;
  if (evaluated != 0)
    KX_LOG(KX_LOG_ERROR) << "never";
  else
    else_taken = true;  // the macro must not swallow an else
  unsetenv("KXLOG_LEVEL");
  InitKxLogging(0, nullptr);
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(else_taken);
  EXPECT_FALSE(kxlog::Enabled(0));
  EXPECT_TRUE(kxlog::Enabled(KX_LOG_INFO));
}

}  // namespace
