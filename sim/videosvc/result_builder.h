// Builds the 968-byte result record the video service publishes, from what
// it knows of each space at one moment.
#ifndef SIM_VIDEOSVC_RESULT_BUILDER_H_
#define SIM_VIDEOSVC_RESULT_BUILDER_H_

#include <sys/time.h>

#include <string>

#include "parking_result.h"
#include "yuv_canvas.h"

namespace videosvc {

// Trigger types the simulator sends.
enum TriggerType { kTriggerEvent = 0, kTriggerPeriodic = 1, kTriggerManual = 2 };

struct SpaceReport {
  bool enabled = true;
  bool occupied = false;
  bool on_line = false;    // a vehicle over the split line (alarm)
  bool changed = false;    // the state changed with this result
  std::string plate;       // GB2312 as recognised; empty: none read
  Rect plate_rect;         // where the plate was seen
  int confidence = 0;      // 0-100
  std::string name;        // of the space
  std::string image_path;  // URL path of the space's picture
};

class ResultBuilder {
 public:
  // A record whose space i describes spaces[i]. A space that is not watched
  // is reported free, unchanged, off the line and with the no-plate text
  // (platform::kNoPlateText).
  static KX_Parking_Result_Param Build(const SpaceReport (&spaces)[3], int triggertype,
                                       const std::string& image_path, const timeval& now);
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_RESULT_BUILDER_H_
