// A 4:2:0 frame in memory as the camera's video pipeline lays it out: the
// luma plane (one byte per pixel, rows of `width` bytes), then one plane of
// interleaved V,U pairs for every 2 x 2 block of pixels (YVU 4:2:0
// semi-planar). The canvas does not own the bytes.
#ifndef SIM_VIDEOSVC_YUV_CANVAS_H_
#define SIM_VIDEOSVC_YUV_CANVAS_H_

#include <stddef.h>
#include <stdint.h>

namespace videosvc {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// A colour in video range: luma 16-235, chroma 16-240 around 128.
struct Yuv {
  uint8_t y, u, v;
};

class YuvCanvas {
 public:
  static size_t FrameBytes(int width, int height) {
    return static_cast<size_t>(width) * height * 3 / 2;
  }

  // `bytes` holds FrameBytes(width, height) bytes; width and height are even.
  YuvCanvas(uint8_t* bytes, int width, int height)
      : bytes_(bytes), width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  const uint8_t* Luma() const { return bytes_; }

  // Fills `r` (clipped to the frame) with `c`.
  void Fill(const Rect& r, Yuv c);
  // Draws the outline of `r`, `thickness` pixels wide inside it.
  void Frame(const Rect& r, int thickness, Yuv c);
  // A line `thickness` pixels wide between two points (clipped).
  void Line(int x1, int y1, int x2, int y2, int thickness, Yuv c);
  // Blends `c` into pixel (x, y) with coverage 0-255; chroma follows the
  // coverage of the block's first pixel.
  void Blend(int x, int y, Yuv c, int coverage);
  // The colour of pixel (x, y), which must lie inside the frame.
  Yuv At(int x, int y) const;
  // Clips `r` to the frame.
  Rect Clip(const Rect& r) const;

 private:
  uint8_t* Chroma(int x, int y) const {
    return bytes_ + static_cast<size_t>(width_) * height_ + static_cast<size_t>(y / 2) * width_ +
           (x / 2) * 2;
  }

  uint8_t* bytes_;
  int width_;
  int height_;
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_YUV_CANVAS_H_
