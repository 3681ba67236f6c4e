#include "result_record.h"

#include <string.h>

namespace testsupport {

std::string ResultBytes(const SpaceFields& a, const SpaceFields& b, const SpaceFields& c,
                        const std::string& image) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof r);
  const SpaceFields* fields[] = {&a, &b, &c};
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    KX_ParkingResult& s = r.spaces[i];
    s.enable = fields[i]->enable;
    s.parkingstatus = fields[i]->status;
    s.occupysplitline = fields[i]->splitline;
    s.ischange = fields[i]->ischange;
    s.triggertype = fields[i]->trigger;
    s.confidence = 90;
    strncpy(s.license, fields[i]->plate.c_str(), sizeof s.license - 1);
    strncpy(s.imageSmallPath, fields[i]->small_image.c_str(), sizeof s.imageSmallPath - 1);
    snprintf(s.parkingframename, sizeof s.parkingframename, "space-%d", i + 1);
  }
  strncpy(r.imagePath, image.c_str(), sizeof r.imagePath - 1);
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

KX_Parking_Result_Param RecordOf(const std::string& bytes) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof r);
  memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
  return r;
}

std::string Plate(const KX_Parking_Result_Param& r, int i) {
  const char* p = r.spaces[i].license;
  return std::string(p, strnlen(p, sizeof r.spaces[i].license));
}

std::vector<Json::Value> TakeBroadcasts(BusPeer* peer) {
  peer->Poll(1);  // hand over what a synchronous request left queued
  std::vector<Json::Value> out;
  for (const BusPeer::Message& m : peer->TakeAll("BUS_BROADCAST_MESSAGE")) {
    out.push_back(ParseJsonText(m.data));
  }
  peer->Clear();
  return out;
}

std::vector<Json::Value> OfType(const std::vector<Json::Value>& broadcasts,
                                const std::string& type) {
  std::vector<Json::Value> out;
  for (const Json::Value& b : broadcasts) {
    if (b["type"].asString() == type) out.push_back(b);
  }
  return out;
}

}  // namespace testsupport
