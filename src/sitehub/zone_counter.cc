#include "zone_counter.h"

#include <set>

namespace sitehub {

siteproto::ZoneCount ZoneCounter::Count(const std::string& zone,
                                        const std::vector<SpaceRow>& rows) const {
  siteproto::ZoneCount c;
  c.zone = zone;
  const SiteZone* z = site_.FindZone(zone);
  if (z) c.level = z->level;
  std::set<std::pair<std::string, int>> free;
  for (const SpaceRow& r : rows)
    if (r.state == siteproto::kFree) free.insert({r.camera, r.space});
  for (const SiteSpace* s : site_.SpacesOfZone(zone)) {
    ++c.total;
    if (free.count({s->camera, s->space})) ++c.free;
  }
  return c;
}

bool ZoneCounter::Changed(Storage* storage, const std::string& zone, int64_t now_ms,
                          siteproto::ZoneCount* out) {
  std::vector<SpaceRow> rows;
  if (!storage->SpacesOfZone(zone, &rows)) return false;
  siteproto::ZoneCount c = Count(zone, rows);
  c.time_ms = now_ms;
  auto key = std::make_pair(c.free, c.total);
  auto it = last_.find(zone);
  if (it != last_.end() && it->second == key) return false;
  last_[zone] = key;
  *out = c;
  return true;
}

}  // namespace sitehub
