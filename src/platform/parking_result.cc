#include "parking_result.h"

#include <string.h>

namespace parkrec {

void CopyText(char* dst, size_t dst_size, const char* src, size_t src_size) {
  size_t n = 0;
  const size_t limit = src_size < dst_size ? src_size : dst_size;
  while (n < limit && src[n] != '\0') ++n;
  memcpy(dst, src, n);
  memset(dst + n, 0, dst_size - n);
}

void BusResToPgsRes(const KX_Parking_Result_Param& in, PGS_Parking_Result_Param* out) {
  memset(out, 0, sizeof *out);
  out->count = KX_PARKING_SPACES;
  for (int i = 0; i < out->count; ++i) {
    const KX_ParkingResult& s = in.spaces[i];
    PGS_Parking_Result& d = out->spaces[i];
    d.enable = s.enable;
    d.ischange = s.ischange;
    d.triggertype = s.triggertype;
    CopyText(d.parkingframename, sizeof d.parkingframename, s.parkingframename,
             sizeof s.parkingframename);
    d.parkingstatus = s.parkingstatus;
    d.bright = s.bright;
    d.carBright = s.carBright;
    d.carColor = s.carColor;
    d.colorType = s.colorType;
    d.confidence = s.confidence;
    d.direction = s.direction;
    CopyText(d.license, sizeof d.license, s.license, sizeof s.license);
    d.type = s.type;
    CopyText(d.imageSmallPath, sizeof d.imageSmallPath, s.imageSmallPath, sizeof s.imageSmallPath);
  }
  CopyText(out->imagePath, sizeof out->imagePath, in.imagePath, sizeof in.imagePath);
}

}  // namespace parkrec
