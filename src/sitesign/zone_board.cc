#include "zone_board.h"

#include <algorithm>

#include "ext_serial_format.h"
#include "site_protocol.h"

namespace sitesign {

using businessserver::ExtSerialFormat;

ZoneBoard::ZoneBoard(const std::vector<ZoneDisplay>& displays) {
  for (const ZoneDisplay& d : displays) {
    Zone* z = Find(d.zone);
    if (z == nullptr) {
      zones_.emplace_back();
      z = &zones_.back();
      z->name = d.zone;
    }
    z->addrs.push_back(d.addr);
  }
}

ZoneBoard::Zone* ZoneBoard::Find(const std::string& zone) {
  for (Zone& z : zones_) {
    if (z.name == zone) return &z;
  }
  return nullptr;
}

const ZoneBoard::Zone* ZoneBoard::Find(const std::string& zone) const {
  return const_cast<ZoneBoard*>(this)->Find(zone);
}

std::vector<std::string> ZoneBoard::Topics() const {
  std::vector<std::string> topics;
  for (const Zone& z : zones_) topics.push_back(siteproto::ZoneTopic(z.name));
  return topics;
}

ZoneBoard::Outcome ZoneBoard::Take(const std::string& topic, const char* data, size_t len,
                                   std::string* why) {
  Zone* zone = nullptr;
  for (Zone& z : zones_) {
    if (siteproto::ZoneTopic(z.name) == topic) zone = &z;
  }
  if (zone == nullptr) {
    *why = "not a zone of this line: " + topic;
    return Outcome::kIgnored;
  }
  siteproto::ZoneCount count;
  if (!siteproto::DecodeZoneCount(data, len, &count, why)) return Outcome::kIgnored;
  if (count.zone != zone->name) {
    *why = "count of zone " + count.zone + " on the topic of " + zone->name;
    return Outcome::kIgnored;
  }
  if (zone->known && count.time_ms != 0 && count.time_ms < zone->time_ms) {
    *why = "count older than the one shown";
    return Outcome::kIgnored;
  }
  const bool changed = !zone->known || count.free != zone->free;
  zone->known = true;
  zone->free = count.free;
  if (count.time_ms != 0) zone->time_ms = count.time_ms;
  zone->changed = zone->changed || changed;
  return changed ? Outcome::kChanged : Outcome::kSame;
}

bool ZoneBoard::Due(const Zone& z, int64_t now_ms) const {
  return z.known && (z.changed || now_ms - z.written_ms >= kRefreshMs);
}

std::vector<uint8_t> ZoneBoard::TakeDue(int64_t now_ms) {
  std::vector<uint8_t> out;
  for (Zone& z : zones_) {
    if (!Due(z, now_ms)) continue;
    for (int addr : z.addrs) {
      const std::vector<uint8_t> f = Frame(z.free, addr);
      out.insert(out.end(), f.begin(), f.end());
    }
    z.changed = false;
    z.written_ms = now_ms;
  }
  return out;
}

int64_t ZoneBoard::MsUntilDue(int64_t now_ms) const {
  int64_t best = -1;
  for (const Zone& z : zones_) {
    if (!z.known) continue;
    const int64_t wait = z.changed ? 0 : std::max<int64_t>(0, z.written_ms + kRefreshMs - now_ms);
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

int64_t ZoneBoard::FreeOf(const std::string& zone) const {
  const Zone* z = Find(zone);
  return z != nullptr && z->known ? z->free : -1;
}

std::vector<uint8_t> ZoneBoard::Frame(int64_t free, int addr) {
  const int64_t shown = std::min<int64_t>(std::max<int64_t>(free, 0), INT32_MAX);
  unsigned char buf[ExtSerialFormat::kYbMaxFrame];
  const size_t n = ExtSerialFormat::BuildYbFrame(buf, sizeof(buf), static_cast<uint32_t>(shown),
                                                 static_cast<uint32_t>(addr));
  return std::vector<uint8_t>(buf, buf + n);
}

}  // namespace sitesign
