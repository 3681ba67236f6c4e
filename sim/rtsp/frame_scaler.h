// Turns the painted picture (YVU 4:2:0 semi-planar, the live frame's layout)
// into the planar I420 the encoder takes, shrunk by a whole factor: every
// output pixel is the mean of a factor x factor block, which is cheap and
// keeps cells, edges and colours of the scene where a reader expects them.
#ifndef SIM_RTSP_FRAME_SCALER_H_
#define SIM_RTSP_FRAME_SCALER_H_

#include <stddef.h>
#include <stdint.h>

class FrameScaler {
 public:
  // Size of an I420 picture: luma, then the U plane, then the V plane, each
  // chroma plane (width / 2) x (height / 2).
  static size_t I420Bytes(int width, int height) {
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
  }

  // Scales the `width` x `height` YVU semi-planar picture at `src` by
  // 1 / `factor` (1-8) into `dst` (I420Bytes(width / factor, height / factor)
  // bytes). Width and height divide by 2 * factor.
  static void Nv21ToI420(const uint8_t* src, int width, int height, int factor, uint8_t* dst);

 private:
  // Box-averages the luma plane into dst's luma plane.
  static void ScaleLuma(const uint8_t* src, int width, int height, int factor, uint8_t* dst);
  // Box-averages the interleaved V,U plane at `src` into the U and V planes.
  static void ScaleChroma(const uint8_t* src, int width, int height, int factor, uint8_t* u,
                          uint8_t* v);
};

#endif  // SIM_RTSP_FRAME_SCALER_H_
