#include "frame_stamp.h"

namespace videosvc {

namespace {

constexpr Yuv kOne = {235, 128, 128};
constexpr Yuv kZero = {16, 128, 128};
constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;

// Mean luma of the middle half of cell `i` in a picture of width x height.
int CellLuma(const uint8_t* luma, int stride, int width, int height, int i) {
  const double sx = static_cast<double>(width) / kFullWidth;
  const double sy = static_cast<double>(height) / kFullHeight;
  const double left = (FrameStamp::kLeft + i * FrameStamp::kCell + FrameStamp::kCell / 4) * sx;
  const double top = (FrameStamp::kTop + FrameStamp::kCell / 4) * sy;
  const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
  const int x1 = static_cast<int>(left + FrameStamp::kCell / 2 * sx);
  const int y1 = static_cast<int>(top + FrameStamp::kCell / 2 * sy);
  int sum = 0, n = 0;
  for (int y = y0; y <= y1 && y < height; ++y) {
    for (int x = x0; x <= x1 && x < width; ++x) {
      sum += luma[static_cast<long>(y) * stride + x];
      ++n;
    }
  }
  return n ? sum / n : 0;
}

}  // namespace

void FrameStamp::Paint(uint32_t value, YuvCanvas* canvas) {
  for (int i = 0; i < kCells; ++i) {
    const bool one = i == 0 || (i >= 2 && ((value >> (33 - i)) & 1));
    const Rect cell = {kLeft + i * kCell, kTop, kLeft + (i + 1) * kCell, kTop + kCell};
    canvas->Fill(cell, one ? kOne : kZero);
  }
}

bool FrameStamp::Read(const uint8_t* luma, int stride, int width, int height, uint32_t* value) {
  const int white = CellLuma(luma, stride, width, height, 0);
  const int black = CellLuma(luma, stride, width, height, 1);
  if (white - black < 100) return false;
  const int threshold = (white + black) / 2;
  uint32_t v = 0;
  for (int i = 2; i < kCells; ++i) {
    v = (v << 1) | (CellLuma(luma, stride, width, height, i) > threshold ? 1u : 0u);
  }
  *value = v;
  return true;
}

Rect FrameStamp::Area(int width, int height) {
  return {kLeft * width / kFullWidth, kTop * height / kFullHeight,
          (kLeft + kCells * kCell) * width / kFullWidth + 1,
          (kTop + kCell) * height / kFullHeight + 1};
}

}  // namespace videosvc
