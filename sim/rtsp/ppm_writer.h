// Writes an I420 picture as a binary PPM (P6, RGB), converted with the
// BT.601 video-range matrix that standard players use for such streams.
#ifndef SIM_RTSP_PPM_WRITER_H_
#define SIM_RTSP_PPM_WRITER_H_

#include <stdint.h>

#include <string>
#include <vector>

class PpmWriter {
 public:
  // The RGB bytes (3 per pixel, rows top to bottom) of the I420 picture.
  static std::vector<uint8_t> ToRgb(const uint8_t* i420, int width, int height);
  // Writes the picture to `path`. False (with errno set) when the file
  // cannot be written.
  static bool Write(const std::string& path, const uint8_t* i420, int width, int height);
};

#endif  // SIM_RTSP_PPM_WRITER_H_
