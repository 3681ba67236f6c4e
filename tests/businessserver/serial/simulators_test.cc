// The guidance-screen and beacon-module simulators: decoding, and the
// programs on their pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "services.h"

namespace {

using guidescreen::FrameDecoder;

std::vector<std::string> FeedAll(FrameDecoder& d, const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines = d.Feed(bytes.data(), bytes.size());
  for (const std::string& l : d.Flush()) lines.push_back(l);
  return lines;
}

TEST(GuideScreenDecoder, DecodesEveryKindOfFrame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> starts;
  };
  const Case cases[] = {
      {"default layout",
       {0xBB, 0x88, 0xAA, 0x00, 0x41, 0x31, 0x32, 0x33, 0x34, 0x35, 0x01, 0x02,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x41, 0x31, 0x33},
       {"frame enable=170 plate=京A12345 framestatus=1 freenum=2 framenum=3 name=A1"}},
      {"no plate, 8-byte plate",
       {0xBB, 0x88, 0xBB, 0,   0,   0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x33, 0xBB,
        0x88, 0xAA, 0x92, 'B', '1', 0, 0, 0, 0, 0, 0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x33},
       {"frame enable=187 plate=(none) framestatus=0", "frame enable=170 plate=粤B1 "}},
      {"YB and SW",
       {0xAA, 0x01, 0x17, 0x01, 0x35, 0x8B, 0xAA, 0x04, 0x03, 0x02, 0xAF, 0x55},
       {"YB display 1: 5 free", "SW space 3: free"}},
      {"noise then YB",
       {0x01, 0x02, 0xAA, 0x02, 0x17, 0x02, 0x31, 0x32, 0xBD},
       {"unknown bytes: 01 02", "YB display 2: 12 free"}},
      {"broken check", {0xAA, 0x04, 0x03, 0x02, 0xAE, 0x55}, {"unknown bytes: AA 04 03 02 AE 55"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDecoder d;
    std::vector<std::string> lines = FeedAll(d, c.bytes);
    ASSERT_EQ(lines.size(), c.starts.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.starts[i], 0), 0u) << lines[i];
  }
}

TEST(GuideScreenDecoder, UsesTheGivenLayoutWithItsCheckByte) {
  FrameDecoder d;
  ASSERT_TRUE(
      d.SetLayout("{\"pro_cfg\":[{\"header\":\"AABBCCDD\"},{\"checkbegin\":0},"
                  "{\"checkend\":4},{\"checksum\":0}]}"));
  EXPECT_EQ(FeedAll(d, {0xAA, 0xBB, 0xCC, 0xDD, 0xDD})[0].rfind("frame check=ok", 0), 0u);
  EXPECT_FALSE(d.SetLayout("not json"));
}

class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testsupport::MakeTempDir("sims"); }
  void TearDown() override {
    child_.Stop();
    std::filesystem::remove_all(root_);
  }

  // Starts the program and opens the line it links under the device root.
  int StartOn(const std::string& program, const std::string& dev,
              const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {testsupport::BinaryPath(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child_.Start(argv, root_ + "/out.log", {"CAMERA_DEVICE_ROOT=" + root_}));
    const std::string link = root_ + "/" + dev;
    EXPECT_TRUE(testsupport::WaitFor([&] { return access(link.c_str(), F_OK) == 0; }, 5000));
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
  }

  bool LogHas(const std::string& text) {
    return testsupport::WaitFor(
        [&] { return testsupport::ReadFile(root_ + "/out.log").find(text) != std::string::npos; },
        5000);
  }

  std::string ReadUntil(int fd, const std::string& end) {
    std::string got;
    testsupport::WaitFor(
        [&] {
          struct pollfd p = {fd, POLLIN, 0};
          char buf[256];
          if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n > 0) got.append(buf, static_cast<size_t>(n));
          }
          return got.size() >= end.size() &&
                 got.compare(got.size() - end.size(), end.size(), end) == 0;
        },
        5000);
    return got;
  }

  std::string root_;
  testsupport::Child child_;
};

TEST_F(SimProgram, GuideScreenPrintsTheFramesItReceives) {
  int fd = StartOn("sim/guidescreen/guidescreen-sim", "ttyAMA2");
  const uint8_t frames[] = {0xAA, 0x01, 0x17, 0x03, 0x31, 0x32, 0x33,
                            0x8C, 0xAA, 0x04, 0x03, 0x01, 0xAC, 0x55};
  ASSERT_EQ(write(fd, frames, sizeof(frames)), static_cast<ssize_t>(sizeof(frames)));
  EXPECT_TRUE(LogHas("YB display 1: 123 free"));
  EXPECT_TRUE(LogHas("SW space 3: occupied"));
  close(fd);
}

TEST_F(SimProgram, BeaconAnswersAndKeepsItsIdentity) {
  int fd = StartOn("sim/beacon/beacon-sim", "ttyAMA1");
  ASSERT_EQ(write(fd, "DTM:MAJ-0x001A\r\n", 16), 16);
  EXPECT_EQ(ReadUntil(fd, "\r\n"), "MTD:OK\r\n");
  ASSERT_EQ(write(fd, "DTM:INF\r\n", 9), 9);
  EXPECT_EQ(ReadUntil(fd, "MTD:TXP-4\r\n"),
            "MTD:UID-0xA0A1A2A3A4A5A6A7A8A9AAABACADAEAF\r\nMTD:MAJ-0x001A\r\n"
            "MTD:MIN-0x0065\r\nMTD:TXP-4\r\n");
  close(fd);
}

TEST_F(SimProgram, SilentBeaconAnswersNothing) {
  int fd = StartOn("sim/beacon/beacon-sim", "ttyAMA1", {"--silent"});
  ASSERT_EQ(write(fd, "DTM:MIN-0x0001\r\n", 16), 16);
  EXPECT_TRUE(LogHas("rx DTM:MIN-0x0001\n(silent)"));
  // The program sends what is due before it reads the next command: once the
  // second command is logged, an answer to the first would be on the line.
  ASSERT_EQ(write(fd, "DTM:INF\r\n", 9), 9);
  EXPECT_TRUE(LogHas("rx DTM:INF\n(silent)"));
  struct pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the silent module answered";
  EXPECT_EQ(testsupport::ReadFile(root_ + "/out.log").find("tx "), std::string::npos);
  close(fd);
}

TEST_F(SimProgram, LateBeaconStillAnswers) {
  int fd = StartOn("sim/beacon/beacon-sim", "ttyAMA1", {"--late", "100"});
  ASSERT_EQ(write(fd, "DTM:INT-330\r\n", 13), 13);
  EXPECT_EQ(ReadUntil(fd, "\r\n"), "MTD:OK\r\n");
  close(fd);
}

}  // namespace
