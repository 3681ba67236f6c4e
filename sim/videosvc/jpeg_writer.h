// Encodes a part of a YuvCanvas as a baseline JPEG file (libjpeg-turbo). The
// file appears under its name only when complete (written beside it, then
// renamed), so a browser never fetches half a picture.
#ifndef SIM_VIDEOSVC_JPEG_WRITER_H_
#define SIM_VIDEOSVC_JPEG_WRITER_H_

#include <string>

#include "yuv_canvas.h"

namespace videosvc {

class JpegWriter {
 public:
  // Writes `area` (clipped to the frame) of `canvas` to `path` at `quality`
  // (1-100). False (logged with the reason) when the file cannot be written
  // or the area is empty.
  static bool Write(const YuvCanvas& canvas, const Rect& area, const std::string& path,
                    int quality = 80);
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_JPEG_WRITER_H_
