#include "frame_scaler.h"

#include <string.h>

void FrameScaler::Nv21ToI420(const uint8_t* src, int width, int height, int factor, uint8_t* dst) {
  const int ow = width / factor, oh = height / factor;
  uint8_t* u = dst + static_cast<size_t>(ow) * oh;
  uint8_t* v = u + static_cast<size_t>(ow / 2) * (oh / 2);
  ScaleLuma(src, width, height, factor, dst);
  ScaleChroma(src + static_cast<size_t>(width) * height, width, height, factor, u, v);
}

void FrameScaler::ScaleLuma(const uint8_t* src, int width, int height, int factor, uint8_t* dst) {
  const int ow = width / factor, oh = height / factor;
  if (factor == 1) {
    memcpy(dst, src, static_cast<size_t>(width) * height);
    return;
  }
  const int area = factor * factor;
  for (int y = 0; y < oh; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * factor * width;
    uint8_t* out = dst + static_cast<size_t>(y) * ow;
    for (int x = 0; x < ow; ++x) {
      unsigned sum = 0;
      for (int dy = 0; dy < factor; ++dy) {
        const uint8_t* p = row + static_cast<size_t>(dy) * width + x * factor;
        for (int dx = 0; dx < factor; ++dx) sum += p[dx];
      }
      out[x] = static_cast<uint8_t>((sum + area / 2) / area);
    }
  }
}

// The source chroma plane holds (width / 2) x (height / 2) V,U pairs.
void FrameScaler::ScaleChroma(const uint8_t* src, int width, int height, int factor, uint8_t* u,
                              uint8_t* v) {
  const int cw = width / 2;
  const int ow = width / factor / 2, oh = height / factor / 2;
  const int area = factor * factor;
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      unsigned su = 0, sv = 0;
      for (int dy = 0; dy < factor; ++dy) {
        const uint8_t* p = src + (static_cast<size_t>(y) * factor + dy) * cw * 2 + x * factor * 2;
        for (int dx = 0; dx < factor; ++dx) {
          sv += p[2 * dx];
          su += p[2 * dx + 1];
        }
      }
      u[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>((su + area / 2) / area);
      v[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>((sv + area / 2) / area);
    }
  }
}
