// The pictures a result names: JPEG files under the web server's document
// root, in its folder "snap", named by a running number: the full frame
// "full_NNNNNN.jpg" and the crop of space n "sN_NNNNNN.jpg". The record
// carries them as URL paths ("/snap/full_000123.jpg"), so a page shows them
// directly. Only the newest few of each kind are kept: disk use is bounded,
// and files of an earlier run are removed at the start.
#ifndef SIM_VIDEOSVC_IMAGE_STORE_H_
#define SIM_VIDEOSVC_IMAGE_STORE_H_

#include <stdint.h>

#include <deque>
#include <string>

#include "yuv_canvas.h"

namespace videosvc {

class ImageStore {
 public:
  static constexpr int kKeep = 5;

  explicit ImageStore(const std::string& web_root) : dir_(web_root + "/snap") {}

  // Creates the folder and removes pictures left by an earlier run. False
  // (logged) when the folder cannot be made.
  bool Open();
  // The next running number for a set of pictures of one moment.
  uint32_t NextNumber() { return ++number_; }
  // Writes the full frame; returns its URL path, or "" when not written.
  std::string SaveFull(const YuvCanvas& canvas, uint32_t number);
  // Writes `area` as the picture of space `space` (0-2); URL path or "".
  std::string SaveSpace(const YuvCanvas& canvas, int space, const Rect& area, uint32_t number);

 private:
  std::string Save(const YuvCanvas& canvas, const Rect& area, int kind, const std::string& name);

  std::string dir_;
  uint32_t number_ = 0;
  std::deque<std::string> kept_[4];  // full frames, then spaces 1-3
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_IMAGE_STORE_H_
