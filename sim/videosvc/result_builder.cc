#include "result_builder.h"

#include <string.h>
#include <time.h>

#include "platform_constants.h"

namespace videosvc {

namespace {

void CopyText(char* dst, size_t size, const std::string& text) {
  memset(dst, 0, size);
  memcpy(dst, text.data(), text.size() < size ? text.size() : size - 1);
}

void FillTime(const timeval& now, KX_ParkingResult* r) {
  r->sec = static_cast<uint32_t>(now.tv_sec);
  r->usec = static_cast<uint32_t>(now.tv_usec);
  struct tm tm;
  const time_t t = now.tv_sec;
  localtime_r(&t, &tm);
  r->dsec = static_cast<uint8_t>(tm.tm_sec);
  r->dmin = static_cast<uint8_t>(tm.tm_min);
  r->dhour = static_cast<uint8_t>(tm.tm_hour);
  r->dday = static_cast<uint8_t>(tm.tm_mday);
  r->dmon = static_cast<uint8_t>(tm.tm_mon + 1);
  r->dyear = static_cast<uint32_t>(tm.tm_year + 1900);
}

void FillSpace(const SpaceReport& s, int triggertype, KX_ParkingResult* r) {
  const bool plate = s.enabled && s.occupied && !s.plate.empty();
  CopyText(r->license, sizeof r->license, plate ? s.plate : platform::kNoPlateText);
  if (plate) {
    CopyText(r->colorValue, sizeof r->colorValue, "0000FF");  // blue plate
    r->colorType = 1;
    r->type = 1;
    r->confidence = s.confidence;
    r->headconf = s.confidence;
    r->bright = 128;
    r->carBright = 100;
    r->carColor = 1;
    r->left = s.plate_rect.left;
    r->top = s.plate_rect.top;
    r->right = s.plate_rect.right;
    r->bottom = s.plate_rect.bottom;
  }
  r->enable = s.enabled ? 1 : 0;
  r->ischange = s.enabled && s.changed ? 1 : 0;
  r->occupysplitline = s.enabled && s.on_line ? 1 : 0;
  r->parkingstatus = s.enabled && s.occupied ? 1 : 0;
  r->triggertype = triggertype;
  CopyText(r->parkingframename, sizeof r->parkingframename, s.name);
  CopyText(r->imageSmallPath, sizeof r->imageSmallPath, s.image_path);
}

}  // namespace

KX_Parking_Result_Param ResultBuilder::Build(const SpaceReport (&spaces)[3], int triggertype,
                                             const std::string& image_path, const timeval& now) {
  KX_Parking_Result_Param rec;
  memset(&rec, 0, sizeof rec);
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    FillTime(now, &rec.spaces[i]);
    FillSpace(spaces[i], triggertype, &rec.spaces[i]);
  }
  CopyText(rec.imagePath, sizeof rec.imagePath, image_path);
  return rec;
}

}  // namespace videosvc
