#include "event_deriver.h"

#include <string.h>

#include <algorithm>

#include "gb2312_text.h"

namespace sitelink {

namespace {

// The text of a fixed field: up to its NUL or the field's end.
std::string FieldText(const char* field, size_t size) {
  const void* nul = memchr(field, '\0', size);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

}  // namespace

void EventDeriver::Seed(int space, const Outbox::SpaceMemo& last) {
  if (space >= 1 && space <= Outbox::kSpaces) last_[space - 1] = last;
}

int EventDeriver::StateOf(const KX_ParkingResult& space) {
  if (space.enable == 0) return kDisabled;
  if (space.occupysplitline == 1) return siteproto::kAlarm;
  return space.parkingstatus != 0 ? siteproto::kOccupied : siteproto::kFree;
}

std::string EventDeriver::PlateOf(const KX_ParkingResult& space) {
  if (parkrec::HasNoPlate(space)) return "";
  const std::string gb = FieldText(space.license, sizeof space.license);
  std::string utf8;
  platform::Gb2312ToUtf8(gb, &utf8);
  if (utf8.size() > siteproto::kMaxPlateBytes) utf8.clear();
  return utf8;
}

std::string EventDeriver::PictureOf(const KX_Parking_Result_Param& result, int index) {
  const KX_ParkingResult& s = result.spaces[index];
  std::string pic = FieldText(s.imageSmallPath, sizeof s.imageSmallPath);
  if (pic.empty()) pic = FieldText(result.imagePath, sizeof result.imagePath);
  for (char c : pic) {
    if (c < 0x21 || c > 0x7e) return "";
  }
  return pic;
}

std::vector<siteproto::SiteEvent> EventDeriver::Derive(const KX_Parking_Result_Param& result,
                                                       int64_t now_ms) {
  std::vector<siteproto::SiteEvent> events;
  for (int i = 0; i < Outbox::kSpaces; ++i) {
    const KX_ParkingResult& s = result.spaces[i];
    const int state = StateOf(s);
    if (state == kDisabled) continue;
    std::string plate = PlateOf(s);
    Outbox::SpaceMemo& last = last_[i];
    const bool changed = !last.known || state != last.state ||
                         (state == siteproto::kOccupied && plate != last.plate);
    if (!changed) continue;
    siteproto::SiteEvent e;
    e.space = i + 1;
    e.state = state;
    e.plate = plate;
    e.confidence = std::min(std::max(static_cast<int>(s.confidence), 0), 100);
    e.time_ms = s.sec != 0 ? static_cast<int64_t>(s.sec) * 1000 + s.usec / 1000 : now_ms;
    e.picture = PictureOf(result, i);
    events.push_back(e);
    last.known = true;
    last.state = state;
    last.plate = std::move(plate);
  }
  return events;
}

}  // namespace sitelink
