// A 32-bit number drawn into the bottom strip of a 1920 x 1080 picture as a
// row of square cells, so that it survives scaling and video compression and
// can be read back from a decoded picture. The live picture carries the low
// 32 bits of the wall-clock time in milliseconds at which its painting began.
//
// Layout in 1920 x 1080 pixels: cells of kCell x kCell starting at (kLeft,
// kTop); cell 0 is white (luma 235), cell 1 black (luma 16), cells 2-33 the
// bits, most significant first, white for 1 and black for 0. A picture of
// another size holds the same layout scaled by width / 1920 and
// height / 1080.
#ifndef SIM_VIDEOSVC_FRAME_STAMP_H_
#define SIM_VIDEOSVC_FRAME_STAMP_H_

#include <stdint.h>

#include "yuv_canvas.h"

namespace videosvc {

class FrameStamp {
 public:
  static constexpr int kLeft = 16;
  static constexpr int kTop = 1048;
  static constexpr int kCell = 24;
  static constexpr int kCells = 34;

  // Draws `value` (luma and neutral chroma) into a 1920 x 1080 canvas.
  static void Paint(uint32_t value, YuvCanvas* canvas);
  // Reads the number from a luma plane of `width` x `height` (rows `stride`
  // bytes apart). False when the two reference cells are not clearly white
  // and black (no stamp there).
  static bool Read(const uint8_t* luma, int stride, int width, int height, uint32_t* value);
  // The stamp's area in a picture of `width` x `height` pixels.
  static Rect Area(int width, int height);
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_FRAME_STAMP_H_
