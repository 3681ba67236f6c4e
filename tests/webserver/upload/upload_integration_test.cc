// Firmware uploads over real HTTP (curl and raw sockets) into the real
// webportal, which writes a file-backed flash under a temporary device root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "firmware_upload.h"
#include "flash_fixture.h"
#include "http_client.h"
#include "webportal_stack.h"

namespace {

using testsupport::WaitFor;
using uploadtest::MakeImage;
using webserver::FirmwareUpload;
using webserver::ImageHeader;

constexpr size_t kBlock = 524288;
constexpr size_t kUnit = 4096;
const std::string kSuccess = FirmwareUpload::kSuccessPage;
const std::string kFailure = FirmwareUpload::kFailurePage;
const std::string kBoundary = "----fwXyZ";

platform::FileNandConfig Nand(std::set<uint64_t> bad = {}, std::set<uint64_t> failing = {}) {
  platform::FileNandConfig c;
  c.unit_size = kUnit;
  c.bad_units = std::move(bad);
  c.failing_units = std::move(failing);
  return c;
}

std::string PartHead() {
  return "--" + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n";
}
std::string PartTail() { return "\r\n--" + kBoundary + "--\r\n"; }

// The request head of a multipart upload whose body is `image` in one part.
std::string UploadHead(const std::string& headers, size_t image_size) {
  return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\nContent-Length: " +
         std::to_string(PartHead().size() + image_size + PartTail().size()) + "\r\n\r\n" +
         PartHead();
}

// An upload over a raw socket, sent in steps, so a test can hold it open.
class HeldUpload {
 public:
  HeldUpload(const std::string& headers, size_t image_size)
      : HeldUpload(UploadHead(headers, image_size)) {}
  // Any request sent at once, its connection held open.
  explicit HeldUpload(const std::string& request) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && Send(request);
  }
  ~HeldUpload() { Drop(); }
  bool ok() const { return ok_; }
  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything the server sends until it closes (or 20 s pass).
  std::string Reply() {
    std::string out;
    char buf[4096];
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new uploadtest::DeviceRoot(Nand());
    stack_ = new webtest::WebportalStack;
    ok_ = stack_->StartServices({"BUS_REQUEST_MESSAGE"});
    stack_->bus.Answer("BUS_REQUEST_MESSAGE", "{\"state\":200,\"body\":{\"led_color\":5}}");
    ok_ = ok_ && stack_->StartWebportal({"CAMERA_DEVICE_ROOT=" + root_->dir});
    if (ok_) startup_peak_kb_ = ProcKb("VmHWM:");
  }
  static void TearDownTestSuite() {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    stack_->keep_dir = suite && !suite->Passed();
    delete stack_;
    delete root_;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_) << (stack_ ? stack_->WebportalLog() : "");
    ASSERT_EQ(0, truncate(root_->NandPath().c_str(), 0));
    root_->SetNand(Nand());
    root_->SetDevice(uploadtest::TestDevice());
    cookie_ = stack_->Login();
    ASSERT_FALSE(cookie_.empty());
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "webportal log (end):\n" << LogTail();
  }
  static std::string LogTail() {
    std::string log = stack_->WebportalLog();
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

  // Uploads `image` with curl as a browser form would; returns the reply as
  // received (header and body).
  std::string Curl(const std::string& image, const std::string& header_line) {
    const std::string path = stack_->dir + "/upload.bin";
    std::ofstream(path, std::ios::binary) << image;
    std::string headers;  // every line of `header_line`, one -H each
    for (size_t at = 0; at < header_line.size();) {
      size_t end = header_line.find("\r\n", at);
      if (end == std::string::npos) end = header_line.size();
      if (end > at) headers += "-H '" + header_line.substr(at, end - at) + "' ";
      at = end + 2;
    }
    std::string cmd = "curl -s -i --max-time 60 -F 'file=@" + path +
                      ";type=application/octet-stream' " + headers + "http://127.0.0.1/upload";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // curl shows the 100 Continue it got before the reply.
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    if (out.rfind(cont, 0) == 0) out.erase(0, cont.size());
    return out;
  }
  std::string Curl(const std::string& image) { return Curl(image, cookie_); }

  // A figure of webportal's /proc status ("VmRSS:", "VmHWM:" for the peak) in KiB.
  static long ProcKb(const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(stack_->webportal.pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
  }

  static uploadtest::DeviceRoot* root_;
  static webtest::WebportalStack* stack_;
  static bool ok_;
  static long startup_peak_kb_;  // before any upload
  std::string cookie_;
};

uploadtest::DeviceRoot* UploadTest::root_ = nullptr;
webtest::WebportalStack* UploadTest::stack_ = nullptr;
bool UploadTest::ok_ = false;
long UploadTest::startup_peak_kb_ = -1;

size_t Padded(size_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

TEST_F(UploadTest, HundredByteImageIsWrittenAsOnePaddedUnit) {
  const std::string image = MakeImage(100);
  EXPECT_EQ(Curl(image), kSuccess);
  EXPECT_EQ(root_->Flash(), image + std::string(kUnit - 100, '\0'));
}

TEST_F(UploadTest, BlockSizedImagesLandAtTheirOffsets) {
  for (size_t size : {kBlock, kBlock + 1}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(0, truncate(root_->NandPath().c_str(), 0));
    const std::string image = MakeImage(size);
    EXPECT_EQ(Curl(image), kSuccess);
    const std::string flash = root_->Flash();
    ASSERT_EQ(flash.size(), Padded(size));
    EXPECT_TRUE(flash.compare(0, kBlock, image, 0, kBlock) == 0);
    EXPECT_EQ(flash.substr(kBlock), image.substr(kBlock) + std::string(flash.size() - size, '\0'));
  }
}

TEST_F(UploadTest, TwentyMegabyteImageStreamsThroughTheBlockBuffer) {
  const long idle_kb = ProcKb("VmRSS:");
  const std::string image = MakeImage(20u << 20);
  EXPECT_EQ(Curl(image), kSuccess);
  const long peak_kb = ProcKb("VmHWM:");
  const std::string flash = root_->Flash();
  EXPECT_EQ(flash.size(), image.size());
  EXPECT_TRUE(flash == image);
  printf(
      "webportal RSS: peak %ld KiB at start-up, %ld KiB idle before the upload, "
      "peak %ld KiB after a 20 MiB upload\n",
      startup_peak_kb_, idle_kb, peak_kb);
  RecordProperty("startup_peak_rss_kb", std::to_string(startup_peak_kb_));
  RecordProperty("idle_rss_kb", std::to_string(idle_kb));
  RecordProperty("upload_peak_rss_kb", std::to_string(peak_kb));
  // The block buffer is allocated at start-up; holding the image (or a good
  // part of it) would add megabytes. (AddressSanitizer's quarantine keeps
  // freed memory resident, so the figure means nothing there.)
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(peak_kb - startup_peak_kb_, 4096);
#endif
}

// Every piece of the image is logged at level 3 (its length, what overflows
// the block buffer, the flash offset), and every flushed block with its size.
TEST_F(UploadTest, EveryPieceAndBlockIsLogged) {
  const std::string image = MakeImage(3 * kBlock + 1000);
  const size_t log_before = stack_->WebportalLog().size();
  ASSERT_EQ(Curl(image), kSuccess);
  std::istringstream log(stack_->WebportalLog().substr(log_before));
  size_t data_lines = 0, over_lines = 0, offset_lines = 0, blocks = 0, logged_bytes = 0;
  for (std::string line; std::getline(log, line);) {
    const size_t len = line.find("now data len : ");
    if (len != std::string::npos) {
      const size_t n = std::stoul(line.substr(len + 15));
      EXPECT_GT(n, 0u);
      EXPECT_LE(n, 16384u);
      logged_bytes += n;
      ++data_lines;
    }
    over_lines += line.find("[ERROR]") != std::string::npos &&
                  line.find("more_than_buf_len : ") != std::string::npos;
    offset_lines += line.find("upload_info->nand_opt.offset : ") != std::string::npos;
    blocks += line.find("nand_opt size : 524288") != std::string::npos;
  }
  EXPECT_EQ(logged_bytes, image.size());
  EXPECT_EQ(over_lines, data_lines);
  EXPECT_EQ(offset_lines, data_lines);
  EXPECT_EQ(blocks, 3u);
}

TEST_F(UploadTest, RejectedHeadersLeaveTheFlashUntouched) {
  for (const uploadtest::RejectedHeader& c : uploadtest::kRejectedHeaders) {
    SCOPED_TRACE(c.what);
    ImageHeader h;
    h.product_id = c.product;
    h.version1 = c.v1;
    h.version2 = c.v2;
    h.version3 = c.v3;
    std::string image = MakeImage(h, std::string(kBlock + 1000, 'q'));
    if (c.bad_crc) image[1] ^= 0x10;
    EXPECT_EQ(Curl(image), kFailure);
    EXPECT_EQ(root_->Flash(), "");
  }
}

TEST_F(UploadTest, TooShortImagesLeaveTheFlashUntouched) {
  for (size_t size : uploadtest::kTooShortImages) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Curl(MakeImage(100).substr(0, size)), kFailure);
    EXPECT_EQ(root_->Flash(), "");
  }
  // Nothing was left held: the next upload goes through.
  const std::string image = MakeImage(100);
  EXPECT_EQ(Curl(image), kSuccess);
  EXPECT_EQ(root_->FlashAt(0, 100), image);
}

TEST_F(UploadTest, DataCrcMismatchWritesEveryBlockThenSpoilsTheHeader) {
  std::string image = MakeImage(2 * kBlock + 300);
  image[kBlock + 7] ^= 1;
  EXPECT_EQ(Curl(image), kFailure);
  const std::string flash = root_->Flash();
  ASSERT_EQ(flash.size(), 2 * kBlock);
  EXPECT_TRUE(flash.compare(kUnit, 2 * kBlock - kUnit, image, kUnit, 2 * kBlock - kUnit) == 0);
  EXPECT_NE(ImageHeader::HeaderCrc(flash.data()), ImageHeader::Parse(flash.data()).ihcrc);
  EXPECT_EQ(flash.substr(4, 60), image.substr(4, 60));  // only the CRC word differs
}

TEST_F(UploadTest, WriteFailureMidWaySpoilsTheHeader) {
  for (const uploadtest::WriteFailure& c : uploadtest::kWriteFailures) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, truncate(root_->NandPath().c_str(), 0));
    root_->SetNand(Nand({}, {c.failing_unit}));
    const std::string image = MakeImage(c.image_size);
    EXPECT_EQ(Curl(image), kFailure);
    const std::string flash = root_->Flash();
    ASSERT_EQ(flash.size(), c.written);  // up to the failing unit
    EXPECT_NE(ImageHeader::HeaderCrc(flash.data()), ImageHeader::Parse(flash.data()).ihcrc);
    EXPECT_TRUE(flash.compare(kUnit, flash.size() - kUnit, image, kUnit, flash.size() - kUnit) ==
                0);
  }
}

TEST_F(UploadTest, BadUnitMovesEveryLaterBlockOneUnitBack) {
  const uint64_t bad = 2 * kBlock / kUnit - 1;  // the last unit of the second block
  root_->SetNand(Nand({bad}));
  const std::string image = MakeImage(3 * kBlock + 10);
  EXPECT_EQ(Curl(image), kSuccess);
  const std::string flash = root_->Flash();
  const size_t at = bad * kUnit;
  ASSERT_EQ(flash.size(), Padded(image.size()) + kUnit);
  EXPECT_TRUE(flash.compare(0, at, image, 0, at) == 0);
  EXPECT_EQ(flash.substr(at, kUnit), std::string(kUnit, '\0'));
  EXPECT_TRUE(flash.compare(at + kUnit, image.size() - at, image, at) == 0);
}

TEST_F(UploadTest, SecondUploadIsTurnedAwayWithoutDisturbingTheFirst) {
  const std::string first = MakeImage(2 * kBlock + 50);
  HeldUpload a(cookie_, first.size());
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a.Send(first.substr(0, kBlock + 1000)));  // one block already in the flash
  ASSERT_TRUE(WaitFor([&] { return root_->Flash().size() >= kBlock; }, 10000));

  EXPECT_EQ(Curl(MakeImage(100)), kFailure);
  EXPECT_EQ(Curl(MakeImage(kBlock + 10)), kFailure);

  ASSERT_TRUE(a.Send(first.substr(kBlock + 1000) + PartTail()));
  EXPECT_EQ(a.Reply(), kSuccess);
  const std::string flash = root_->Flash();
  ASSERT_EQ(flash.size(), Padded(first.size()));
  EXPECT_TRUE(flash.compare(0, first.size(), first) == 0);
}

TEST_F(UploadTest, UploadWithoutSessionOrTokenIsRefused) {
  const std::string image = MakeImage(100);
  EXPECT_EQ(Curl(image, ""), kFailure);
  EXPECT_EQ(Curl(image, "Cookie: korvane_parking=12345\r\n"), kFailure);
  EXPECT_EQ(root_->Flash(), "");
  // The flag was never taken: an authorised upload goes through at once.
  EXPECT_EQ(Curl(image, stack_->TokenLine()), kSuccess);
  EXPECT_EQ(root_->FlashAt(0, 100), image);
}

TEST_F(UploadTest, ClientLeavingMidUploadReleasesTheFlag) {
  const std::string image = MakeImage(2 * kBlock);
  {
    HeldUpload a(cookie_, image.size());
    ASSERT_TRUE(a.ok());
    // Past the block by more than the parser holds back to find the boundary.
    ASSERT_TRUE(a.Send(image.substr(0, kBlock + 1000)));
    ASSERT_TRUE(WaitFor([&] { return root_->Flash().size() >= kBlock; }, 10000));
  }
  // The end of the broken upload finds the data CRC short and spoils the header.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::string f = root_->FlashAt(0, 64);
        return f.size() == 64 &&
               ImageHeader::HeaderCrc(f.data()) != ImageHeader::Parse(f.data()).ihcrc;
      },
      10000));
  const std::string next = MakeImage(300);
  EXPECT_EQ(Curl(next), kSuccess);
  EXPECT_EQ(root_->FlashAt(0, 300), next);
}

TEST_F(UploadTest, ResetPathClearsTheFlag) {
  const std::string image = MakeImage(kBlock);
  HeldUpload a(cookie_, image.size());
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a.Send(image.substr(0, 1000)));
  const std::string small = MakeImage(100);
  ASSERT_TRUE(WaitFor([&] { return Curl(small) == kFailure; }, 5000));  // A holds the flag

  // The reset path writes no reply and leaves the connection open: the flag
  // is clear once the next upload is taken.
  HeldUpload reset(webtest::PostText("/reset_uploading_status.php", "", cookie_));
  ASSERT_TRUE(reset.ok());
  EXPECT_TRUE(WaitFor([&] { return Curl(small) == kSuccess; }, 5000));
  EXPECT_EQ(root_->FlashAt(0, 100), small);
  // A lost the buffer to the upload after it: it gets the failure page.
  a.Send(image.substr(1000));
  EXPECT_EQ(a.Reply(), kFailure);
  EXPECT_EQ(root_->FlashAt(0, 100), small);
}

TEST_F(UploadTest, RequestWithoutMultipartBodyGetsTheFailurePage) {
  webtest::RawReply r = webtest::Exchange(webtest::PostText("/upload", "raw bytes", cookie_));
  EXPECT_EQ(r.bytes, kFailure);
  EXPECT_EQ(root_->Flash(), "");
}

}  // namespace
