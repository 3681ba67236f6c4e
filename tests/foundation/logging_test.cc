#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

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
  KxLog(3, 0, "err.cc", 33, "code %d", 7);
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

}  // namespace
