// The frame code painted by the simulator and read by the stand-in library,
// and the frame mapping the library reads it through.
#include "frame_code.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "frame_source.h"
#include "mpi_sys.h"
#include "scoped_work_dir.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

TEST(FrameCodeTest, RoundTrips) {
  struct Case {
    uint32_t frame_no;
    uint8_t state;
    std::string plate;
  };
  const Case cases[] = {
      {0, 0, ""},
      {1, 1, "\xBE\xA9\x41\x31\x32\x33\x34\x35"},  // "京A12345"
      {0xFFFFFFFF, 3, std::string(31, 'Z')},
  };
  std::vector<uint8_t> luma(static_cast<size_t>(kW) * kH, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plate);
    FrameCode::Content in;
    in.frame_no = c.frame_no;
    in.state = c.state;
    in.plate = c.plate;
    ASSERT_TRUE(FrameCode::Paint(in, luma.data(), kW, kH));
    FrameCode::Content out;
    ASSERT_TRUE(FrameCode::Decode(luma.data(), kW, kH, &out));
    EXPECT_EQ(out.frame_no, c.frame_no);
    EXPECT_EQ(out.state, c.state);
    EXPECT_EQ(out.plate, c.plate);
  }
}

TEST(FrameCodeTest, NothingDecodesFromBlankOrDamagedFrames) {
  std::vector<uint8_t> luma(static_cast<size_t>(kW) * kH, 0);
  FrameCode::Content out;
  EXPECT_FALSE(FrameCode::Decode(luma.data(), kW, kH, &out)) << "black frame";
  FrameCode::Clear(luma.data(), kW, kH);
  EXPECT_FALSE(FrameCode::Decode(luma.data(), kW, kH, &out)) << "cleared band";
  FrameCode::Content in;
  in.plate = "AB123";
  ASSERT_TRUE(FrameCode::Paint(in, luma.data(), kW, kH));
  // Flip one cell of the plate: the check must catch it.
  uint8_t* cell =
      luma.data() + static_cast<size_t>(FrameCode::kTop) * kW + 70 * FrameCode::kCellWidth;
  for (int row = 0; row < FrameCode::kCellHeight; ++row) {
    for (int x = 0; x < FrameCode::kCellWidth; ++x) cell[row * kW + x] ^= 0xFF;
  }
  EXPECT_FALSE(FrameCode::Decode(luma.data(), kW, kH, &out));
}

TEST(FrameCodeTest, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> luma(static_cast<size_t>(kW) * kH, 0);
  FrameCode::Content in;
  in.plate = std::string(32, 'x');
  EXPECT_FALSE(FrameCode::Paint(in, luma.data(), kW, kH));
  in.plate = "x";
  EXPECT_FALSE(FrameCode::Paint(in, luma.data(), 64, kH)) << "too narrow";
  EXPECT_FALSE(FrameCode::Paint(in, luma.data(), kW, FrameCode::kTop)) << "too short";
}

TEST(FrameMapping, SharesTheSimulatorsFrameBelow4GiB) {
  ScopedWorkDir dir;
  FrameSource source;
  ASSERT_TRUE(source.Open());
  const uint32_t size = FrameSource::kFrameBytes;
  void* virt = HI_MPI_SYS_MmapCache(source.phys(), size);
  ASSERT_NE(virt, nullptr);
  EXPECT_LE(reinterpret_cast<uintptr_t>(virt) + size, 0x100000000ull);
  FrameSpec spec;
  spec.frame_no = 42;
  FrameSource::Record record;
  ASSERT_TRUE(source.Prepare(spec, &record));
  FrameCode::Content out;
  ASSERT_TRUE(FrameCode::Decode(static_cast<const uint8_t*>(virt), kW, kH, &out));
  EXPECT_EQ(out.frame_no, 42u);
  EXPECT_EQ(HI_MPI_SYS_Munmap(virt, size - 1), -1) << "size must match";
  EXPECT_EQ(HI_MPI_SYS_Munmap(virt, size), 0);
  EXPECT_EQ(HI_MPI_SYS_Munmap(virt, size), -1) << "already unmapped";
}

TEST(FrameMapping, FailsWithoutDeviceRoot) {
  ScopedWorkDir dir;
  unsetenv("CAMERA_DEVICE_ROOT");  // a workstation build then leaves memory alone
  EXPECT_EQ(HI_MPI_SYS_MmapCache(FrameSource::kDefaultPhys, FrameSource::kFrameBytes), nullptr);
  setenv("CAMERA_DEVICE_ROOT", dir.device_root().c_str(), 1);
}

}  // namespace
