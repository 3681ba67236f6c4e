// The pure picture work of the stream: shrinking the painted picture into
// the encoder's layout, the time stamp strip, the PPM colours, and the live
// picture in shared memory between a writer and a reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "frame_scaler.h"
#include "frame_stamp.h"
#include "live_frame.h"
#include "ppm_writer.h"
#include "services.h"
#include "yuv_canvas.h"

namespace {

using videosvc::FrameStamp;
using videosvc::LiveFrame;
using videosvc::Rect;
using videosvc::Yuv;
using videosvc::YuvCanvas;

constexpr int kW = LiveFrame::kWidth;
constexpr int kH = LiveFrame::kHeight;

TEST(FrameScalerTest, AveragesBlocksAndSplitsChromaIntoUThenV) {
  // 8 x 4 picture: luma rises by column, chroma pairs are V=200, U=50 on the
  // left half and V=100, U=150 on the right.
  const int w = 8, h = 4;
  std::vector<uint8_t> src(YuvCanvas::FrameBytes(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) src[y * w + x] = static_cast<uint8_t>(10 * x + y);
  }
  uint8_t* chroma = src.data() + w * h;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      chroma[y * w + 2 * x] = x < 2 ? 200 : 100;
      chroma[y * w + 2 * x + 1] = x < 2 ? 50 : 150;
    }
  }
  std::vector<uint8_t> out(FrameScaler::I420Bytes(w / 2, h / 2));
  FrameScaler::Nv21ToI420(src.data(), w, h, 2, out.data());
  // Block (0,0): 0,10,1,11 -> 5.5 rounds to 6; block (3,1): 62,72,63,73 -> 68.
  EXPECT_EQ(6, out[0]);
  EXPECT_EQ(68, out[1 * 4 + 3]);
  const uint8_t* u = out.data() + 4 * 2;
  const uint8_t* v = u + 2 * 1;
  EXPECT_EQ(50, u[0]);
  EXPECT_EQ(150, u[1]);
  EXPECT_EQ(200, v[0]);
  EXPECT_EQ(100, v[1]);
}

TEST(FrameScalerTest, FactorOneKeepsLumaAndDeinterleavesChroma) {
  const int w = 4, h = 2;
  std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, /* V,U */ 90, 30, 91, 31};
  std::vector<uint8_t> out(FrameScaler::I420Bytes(w, h));
  FrameScaler::Nv21ToI420(src.data(), w, h, 1, out.data());
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 90, 91}), out);
}

// A painted, shrunk and read stamp gives back its number at every stream size.
TEST(FrameStampTest, ReadsBackWhatWasPaintedAtEveryScale) {
  std::vector<uint8_t> frame(YuvCanvas::FrameBytes(kW, kH), 90);
  YuvCanvas canvas(frame.data(), kW, kH);
  for (uint32_t value : {0u, 1u, 0x80000000u, 0xdeadbeefu, 0xffffffffu}) {
    FrameStamp::Paint(value, &canvas);
    for (int factor : {1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "value " << value << " factor " << factor);
      const int w = kW / factor, h = kH / factor;
      std::vector<uint8_t> small(FrameScaler::I420Bytes(w, h));
      FrameScaler::Nv21ToI420(frame.data(), kW, kH, factor, small.data());
      uint32_t read = 1234;
      ASSERT_TRUE(FrameStamp::Read(small.data(), w, w, h, &read));
      EXPECT_EQ(value, read);
    }
  }
}

TEST(FrameStampTest, RefusesAPictureWithoutStamp) {
  std::vector<uint8_t> flat(static_cast<size_t>(kW) * kH, 120);
  uint32_t read = 77;
  EXPECT_FALSE(FrameStamp::Read(flat.data(), kW, kW, kH, &read));
  EXPECT_EQ(77u, read);
}

TEST(FrameStampTest, AreaCoversTheCellsAtScale) {
  const Rect full = FrameStamp::Area(kW, kH);
  EXPECT_EQ(16, full.left);
  EXPECT_EQ(1048, full.top);
  EXPECT_GE(full.right, 16 + 34 * 24);
  const Rect half = FrameStamp::Area(kW / 2, kH / 2);
  EXPECT_EQ(8, half.left);
  EXPECT_EQ(524, half.top);
}

TEST(PpmWriterTest, ConvertsVideoRangeColours) {
  struct Case {
    Yuv yuv;
    int r, g, b;
  };
  const Case cases[] = {{{235, 128, 128}, 255, 255, 255},
                        {{16, 128, 128}, 0, 0, 0},
                        {{41, 240, 110}, 0, 0, 255},
                        {{81, 90, 240}, 255, 0, 0},
                        {{145, 54, 34}, 0, 255, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yuv " << +c.yuv.y << "," << +c.yuv.u << "," << +c.yuv.v);
    // 2 x 2 I420: four luma bytes, one U, one V.
    const std::vector<uint8_t> i420 = {c.yuv.y, c.yuv.y, c.yuv.y, c.yuv.y, c.yuv.u, c.yuv.v};
    const std::vector<uint8_t> rgb = PpmWriter::ToRgb(i420.data(), 2, 2);
    ASSERT_EQ(12u, rgb.size());
    EXPECT_NEAR(c.r, rgb[9], 2);
    EXPECT_NEAR(c.g, rgb[10], 2);
    EXPECT_NEAR(c.b, rgb[11], 2);
  }
}

class LiveFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("live-frame");
    setenv("CAMERA_DEVICE_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CAMERA_DEVICE_ROOT");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(LiveFrameTest, ReaderSeesNothingBeforeTheWriterSetsUp) {
  LiveFrame reader;
  ASSERT_TRUE(reader.Open());
  std::vector<uint8_t> copy;
  LiveFrame::Info info;
  EXPECT_FALSE(reader.Copy(&copy, &info));
  EXPECT_FALSE(reader.WaitNew(0, 50));
}

// Writer and reader map the same memory file separately, as two processes do.
TEST_F(LiveFrameTest, ReaderCopiesEachCompletedPicture) {
  LiveFrame writer, reader;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(reader.Open());
  writer.Init(15);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    YuvCanvas canvas = writer.BeginPaint(1000000LL * n);
    canvas.Fill({0, 0, kW, kH}, {static_cast<uint8_t>(40 * n), 100, 200});
    writer.EndPaint();
    std::vector<uint8_t> copy;
    LiveFrame::Info info;
    ASSERT_TRUE(reader.Copy(&copy, &info));
    EXPECT_EQ(static_cast<uint32_t>(n), info.count);
    EXPECT_EQ(15u, info.fps);
    EXPECT_EQ(1000000LL * n, info.painted_us);
    EXPECT_EQ(0u, info.sequence & 1);
    EXPECT_EQ(40 * n, copy[kW * 500 + 700]);
    EXPECT_EQ(200, copy[static_cast<size_t>(kW) * kH]);      // V first
    EXPECT_EQ(100, copy[static_cast<size_t>(kW) * kH + 1]);  // then U
  }
}

TEST_F(LiveFrameTest, WaitingReaderWakesWhenAPictureCompletes) {
  LiveFrame writer, reader;
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(reader.Open());
  writer.Init(15);
  writer.BeginPaint(1);
  writer.EndPaint();
  std::vector<uint8_t> copy;
  LiveFrame::Info first;
  ASSERT_TRUE(reader.Copy(&copy, &first));
  EXPECT_FALSE(reader.WaitNew(first.sequence, 20));  // nothing new yet
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = reader.WaitNew(first.sequence, 60000); });
  writer.BeginPaint(2);
  writer.EndPaint();
  waiter.join();
  EXPECT_TRUE(woke);
  LiveFrame::Info second;
  ASSERT_TRUE(reader.Copy(&copy, &second));
  EXPECT_EQ(first.count + 1, second.count);
}

}  // namespace
