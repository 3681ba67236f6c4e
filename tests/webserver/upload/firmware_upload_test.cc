// The block-buffered upload over a real file-backed flash: blocks, the header
// check, the data CRC, failures and the header spoiling.
#include "firmware_upload.h"

#include <string.h>

#include <string>

#include "flash_fixture.h"
#include "gtest/gtest.h"

namespace {

using webserver::FirmwareUpload;
using webserver::ImageHeader;
using webserver::upload_info;

constexpr size_t kBlock = 524288;
constexpr size_t kUnit = 4096;

platform::FileNandConfig Nand(std::set<uint64_t> bad = {}, std::set<uint64_t> failing = {}) {
  platform::FileNandConfig c;
  c.unit_size = kUnit;
  c.bad_units = std::move(bad);
  c.failing_units = std::move(failing);
  return c;
}

struct Outcome {
  std::string page;
  int32_t status;
  int32_t buf_offset_before_end;
};

// Feeds `image` in pieces of `piece` bytes as the handler would, stopping
// when the upload asks the request to end.
Outcome Upload(FirmwareUpload& up, const std::string& image, size_t piece) {
  upload_info info;
  up.Begin(&info);
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  for (size_t i = 0; i < image.size(); i += piece) {
    if (!up.Data(&info, p + i, std::min(piece, image.size() - i))) break;
  }
  int32_t before = up.buf_offset();
  std::string page = up.End(&info);
  return {page, info.status, before};
}

// The image's header as the spoiling leaves it: CRC word plus one.
std::string Spoiled(const std::string& image) {
  ImageHeader h = ImageHeader::Parse(image.data());
  ++h.ihcrc;
  std::string head(64, '\0');
  h.Write(&head[0]);
  return head;
}

size_t Padded(size_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

class FirmwareUploadTest : public ::testing::Test {
 protected:
  uploadtest::DeviceRoot root_{Nand()};
  FirmwareUpload up_;
};

TEST_F(FirmwareUploadTest, HundredByteImageIsOnePaddedUnit) {
  const std::string image = uploadtest::MakeImage(100);
  Outcome o = Upload(up_, image, 100);
  EXPECT_EQ(o.page, FirmwareUpload::kSuccessPage);
  EXPECT_EQ(o.page,
            "HTTP/1.0 200\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
            "</head><body>All upload success</body></html>");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(root_.Flash(), image + std::string(kUnit - 100, '\0'));
}

TEST_F(FirmwareUploadTest, ImagesOfAnySizeLandWholeInAnyPieces) {
  struct Case {
    size_t size;
    size_t piece;
    int32_t left_for_the_end;  // bytes in the buffer when the end comes
  };
  const Case cases[] = {
      {kBlock, 1000, static_cast<int32_t>(kBlock)},  // a full buffer waits for the end
      {kBlock + 1, 1000, 1},
      {kBlock + 1, kBlock + 1, 1},             // one piece larger than the buffer
      {3 * kBlock + 17, 3 * kBlock + 17, 17},  // one piece of several blocks
      {2 * kBlock + 65, 7777, 65},
      {65, 1, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " in pieces of " << c.piece);
    ASSERT_EQ(0, truncate(root_.NandPath().c_str(), 0));
    const std::string image = uploadtest::MakeImage(c.size);
    Outcome o = Upload(up_, image, c.piece);
    EXPECT_EQ(o.page, FirmwareUpload::kSuccessPage);
    EXPECT_EQ(o.buf_offset_before_end, c.left_for_the_end);
    const std::string flash = root_.Flash();
    ASSERT_EQ(flash.size(), Padded(c.size));
    EXPECT_TRUE(flash.compare(0, c.size, image) == 0);
  }
}

TEST_F(FirmwareUploadTest, RejectedHeaderLeavesTheFlashUntouched) {
  for (const uploadtest::RejectedHeader& c : uploadtest::kRejectedHeaders) {
    for (size_t size : {size_t{100}, 2 * kBlock + 5}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << size << " bytes");
      ImageHeader h;
      h.product_id = c.product;
      h.version1 = c.v1;
      h.version2 = c.v2;
      h.version3 = c.v3;
      std::string image = uploadtest::MakeImage(h, std::string(size - 64, 'z'));
      if (c.bad_crc) image[0] ^= 1;
      Outcome o = Upload(up_, image, 4000);
      EXPECT_EQ(o.page, FirmwareUpload::kFailurePage);
      EXPECT_EQ(o.status, webserver::kUploadHeaderRejected);
      EXPECT_EQ(root_.Flash(), "");
    }
  }
}

TEST_F(FirmwareUploadTest, TooShortOrUnreadableDeviceIsRejected) {
  for (size_t size : uploadtest::kTooShortImages) {
    SCOPED_TRACE(size);
    std::string image = uploadtest::MakeImage(100).substr(0, size);
    Outcome o = Upload(up_, image, 10);
    EXPECT_EQ(o.status, webserver::kUploadHeaderRejected);
    EXPECT_EQ(o.page, FirmwareUpload::kFailurePage);
  }
  ASSERT_EQ(0, unlink((root_.dir + "/hw_status").c_str()));
  EXPECT_EQ(Upload(up_, uploadtest::MakeImage(100), 100).status, webserver::kUploadHeaderRejected);
  EXPECT_EQ(root_.Flash(), "");
}

TEST_F(FirmwareUploadTest, DataCrcMismatchWritesAllBlocksThenSpoilsTheHeader) {
  std::string image = uploadtest::MakeImage(3 * kBlock + 100);
  image[2 * kBlock + 5] ^= 0x40;  // a payload byte the header's CRC did not see
  Outcome o = Upload(up_, image, 10000);
  EXPECT_EQ(o.status, webserver::kUploadCrcMismatch);
  EXPECT_EQ(o.page, FirmwareUpload::kFailurePage);
  const std::string flash = root_.Flash();
  ASSERT_EQ(flash.size(), 3 * kBlock);  // the full blocks; the short last one is not written
  EXPECT_EQ(flash.substr(0, 64), Spoiled(image));
  EXPECT_EQ(flash.substr(64, kUnit - 64), std::string(kUnit - 64, '\0'));
  EXPECT_TRUE(flash.compare(kUnit, 3 * kBlock - kUnit, image, kUnit, 3 * kBlock - kUnit) == 0);
  EXPECT_NE(ImageHeader::HeaderCrc(flash.data()), ImageHeader::Parse(flash.data()).ihcrc);
}

TEST_F(FirmwareUploadTest, WriteFailureSpoilsTheHeader) {
  for (const uploadtest::WriteFailure& c : uploadtest::kWriteFailures) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, truncate(root_.NandPath().c_str(), 0));
    root_.SetNand(Nand({}, {c.failing_unit}));
    const std::string image = uploadtest::MakeImage(c.image_size);
    upload_info info;
    up_.Begin(&info);
    bool went_on = up_.Data(&info, reinterpret_cast<const uint8_t*>(image.data()), image.size());
    EXPECT_EQ(went_on, !c.stops_early);
    EXPECT_EQ(up_.End(&info), std::string(FirmwareUpload::kFailurePage));
    EXPECT_EQ(info.status, webserver::kUploadWriteFailed);
    const std::string flash = root_.Flash();
    ASSERT_EQ(flash.size(), c.written);
    EXPECT_EQ(flash.substr(0, 64), Spoiled(image));
    EXPECT_TRUE(flash.compare(kUnit, c.written - kUnit, image, kUnit, c.written - kUnit) == 0);
  }
}

TEST_F(FirmwareUploadTest, BadUnitMovesEveryLaterBlockOneUnitBack) {
  const uint64_t bad = kBlock / kUnit + 2;  // the third unit of the second block
  root_.SetNand(Nand({bad}));
  const std::string image = uploadtest::MakeImage(3 * kBlock + 100);
  Outcome o = Upload(up_, image, 30000);
  EXPECT_EQ(o.page, FirmwareUpload::kSuccessPage);
  const std::string flash = root_.Flash();
  const size_t at = bad * kUnit;
  ASSERT_EQ(flash.size(), Padded(image.size()) + kUnit);
  EXPECT_TRUE(flash.compare(0, at, image, 0, at) == 0);
  EXPECT_EQ(flash.substr(at, kUnit), std::string(kUnit, '\0'));
  EXPECT_TRUE(flash.compare(at + kUnit, image.size() - at, image, at) == 0);
}

TEST_F(FirmwareUploadTest, OnlyTheOwnerReachesTheBuffer) {
  upload_info other;
  const std::string image = uploadtest::MakeImage(kBlock + 10);
  EXPECT_FALSE(up_.Data(&other, reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  EXPECT_EQ(up_.buf_offset(), 0);
  EXPECT_EQ(root_.Flash(), "");
  // A failed upload does not stand in the way of the next one.
  Upload(up_, "too short", 3);
  EXPECT_EQ(Upload(up_, image, 5000).page, FirmwareUpload::kSuccessPage);
}

TEST_F(FirmwareUploadTest, ALaterOwnerCutsOffTheOneBefore) {
  // The flag was cleared by hand while A ran, and B took the buffer.
  const std::string a = uploadtest::MakeImage(kBlock + 100);
  const std::string b = uploadtest::MakeImage(kBlock + 200);
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  upload_info info_a, info_b;
  up_.Begin(&info_a);
  ASSERT_TRUE(up_.Data(&info_a, pa, 1000));
  up_.Begin(&info_b);
  ASSERT_TRUE(up_.Data(&info_b, pb, 2000));
  EXPECT_FALSE(up_.Data(&info_a, pa + 1000, a.size() - 1000));
  EXPECT_EQ(up_.End(&info_a), std::string(FirmwareUpload::kFailurePage));
  ASSERT_TRUE(up_.Data(&info_b, pb + 2000, b.size() - 2000));
  EXPECT_EQ(up_.End(&info_b), std::string(FirmwareUpload::kSuccessPage));
  EXPECT_TRUE(root_.Flash().compare(0, b.size(), b) == 0);
}

}  // namespace
