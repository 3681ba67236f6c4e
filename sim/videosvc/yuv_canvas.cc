#include "yuv_canvas.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace videosvc {

Rect YuvCanvas::Clip(const Rect& r) const {
  Rect c;
  c.left = std::max(0, r.left);
  c.top = std::max(0, r.top);
  c.right = std::min(width_, r.right);
  c.bottom = std::min(height_, r.bottom);
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

void YuvCanvas::Fill(const Rect& r, Yuv c) {
  const Rect k = Clip(r);
  if (k.Width() == 0 || k.Height() == 0) return;
  for (int y = k.top; y < k.bottom; ++y) {
    memset(bytes_ + static_cast<size_t>(y) * width_ + k.left, c.y, k.Width());
  }
  // Chroma blocks whose top-left pixel lies inside the rectangle.
  for (int y = (k.top + 1) & ~1; y < k.bottom; y += 2) {
    for (int x = (k.left + 1) & ~1; x < k.right; x += 2) {
      uint8_t* p = Chroma(x, y);
      p[0] = c.v;
      p[1] = c.u;
    }
  }
}

void YuvCanvas::Frame(const Rect& r, int t, Yuv c) {
  Fill({r.left, r.top, r.right, r.top + t}, c);
  Fill({r.left, r.bottom - t, r.right, r.bottom}, c);
  Fill({r.left, r.top, r.left + t, r.bottom}, c);
  Fill({r.right - t, r.top, r.right, r.bottom}, c);
}

void YuvCanvas::Line(int x1, int y1, int x2, int y2, int t, Yuv c) {
  const int steps = std::max(abs(x2 - x1), abs(y2 - y1));
  for (int i = 0; i <= steps; ++i) {
    const int x = steps ? x1 + (x2 - x1) * i / steps : x1;
    const int y = steps ? y1 + (y2 - y1) * i / steps : y1;
    Fill({x - t / 2, y - t / 2, x - t / 2 + t, y - t / 2 + t}, c);
  }
}

void YuvCanvas::Blend(int x, int y, Yuv c, int coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  const int a = std::min(coverage, 255);
  uint8_t* l = bytes_ + static_cast<size_t>(y) * width_ + x;
  *l = static_cast<uint8_t>((*l * (255 - a) + c.y * a) / 255);
  if ((x & 1) == 0 && (y & 1) == 0) {
    uint8_t* p = Chroma(x, y);
    p[0] = static_cast<uint8_t>((p[0] * (255 - a) + c.v * a) / 255);
    p[1] = static_cast<uint8_t>((p[1] * (255 - a) + c.u * a) / 255);
  }
}

Yuv YuvCanvas::At(int x, int y) const {
  const uint8_t* p = Chroma(x, y);
  return {bytes_[static_cast<size_t>(y) * width_ + x], p[1], p[0]};
}

}  // namespace videosvc
