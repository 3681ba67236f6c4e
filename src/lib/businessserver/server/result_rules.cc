#include "result_rules.h"

#include <string.h>

namespace businessserver {

namespace {

constexpr int kPeriodicTrigger = 1;

bool SamePlate(const KX_ParkingResult& a, const KX_ParkingResult& b) {
  return strncmp(a.license, b.license, sizeof a.license) == 0;
}

void MergeSpace(const KX_ParkingResult& r, KX_ParkingResult* c) {
  c->enable = r.enable;
  c->ischange = r.ischange;
  c->occupysplitline = r.occupysplitline;
  c->parkingstatus = r.parkingstatus;
  c->triggertype = r.triggertype;
  parkrec::CopyText(c->parkingframename, sizeof c->parkingframename, r.parkingframename,
                    sizeof r.parkingframename);
  if (r.ischange != 0 || r.triggertype != kPeriodicTrigger) {
    parkrec::CopyText(c->imageSmallPath, sizeof c->imageSmallPath, r.imageSmallPath,
                      sizeof r.imageSmallPath);
  }
  if (r.enable == 0) {
    memcpy(c->license, platform::kNoPlateText, sizeof platform::kNoPlateText);
    return;
  }
  char license[sizeof c->license];
  const bool just_freed = r.parkingstatus == 0 && r.ischange != 0;
  memcpy(license, just_freed ? c->license : r.license, sizeof license);
  memcpy(c, &r, KX_PLATE_PART_SIZE);
  memcpy(c->license, license, sizeof license);
}

}  // namespace

int DeriveFrameStatus(const KX_Parking_Result_Param& result) {
  for (const KX_ParkingResult& s : result.spaces) {
    if (s.occupysplitline == 1) return kStateAlarm;
  }
  for (const KX_ParkingResult& s : result.spaces) {
    if (s.enable == 1 && s.parkingstatus == 0) return kStateFree;
  }
  return kStateOccupied;
}

bool IsRepeatedTrigger(const KX_Parking_Result_Param& result,
                       const KX_Parking_Result_Param& cache) {
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    const KX_ParkingResult& r = result.spaces[i];
    const KX_ParkingResult& c = cache.spaces[i];
    if (r.triggertype != kPeriodicTrigger) return false;
    if (!SamePlate(r, c) || r.enable != c.enable || r.parkingstatus != c.parkingstatus ||
        r.occupysplitline != c.occupysplitline) {
      return false;
    }
  }
  return true;
}

void MergeForwardedResult(const KX_Parking_Result_Param& result, KX_Parking_Result_Param* cache) {
  for (int i = 0; i < KX_PARKING_SPACES; ++i) MergeSpace(result.spaces[i], &cache->spaces[i]);
  parkrec::CopyText(cache->imagePath, sizeof cache->imagePath, result.imagePath,
                    sizeof result.imagePath);
}

}  // namespace businessserver
