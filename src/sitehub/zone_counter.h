// Free and total counts of the site's zones. Total: the spaces of the zone in
// the site file. Free: those whose current state is free (0). A space that
// never reported counts as unknown, so not free.
#ifndef SITEHUB_ZONE_COUNTER_H_
#define SITEHUB_ZONE_COUNTER_H_

#include <map>
#include <string>
#include <vector>

#include "site_file.h"
#include "site_protocol.h"
#include "storage.h"

namespace sitehub {

class ZoneCounter {
 public:
  explicit ZoneCounter(const SiteFile& site) : site_(site) {}
  // The count of `zone` from the current state rows of its spaces.
  siteproto::ZoneCount Count(const std::string& zone, const std::vector<SpaceRow>& rows) const;
  // Counts `zone` from `storage`; true (with `out`) when free or total
  // differ from the last count this function returned for it.
  bool Changed(Storage* storage, const std::string& zone, int64_t now_ms,
               siteproto::ZoneCount* out);
  // Forgets the last counts: the next Changed() of every zone is true.
  void Forget() { last_.clear(); }

 private:
  const SiteFile& site_;
  std::map<std::string, std::pair<int64_t, int64_t>> last_;  // zone -> free, total
};

}  // namespace sitehub

#endif  // SITEHUB_ZONE_COUNTER_H_
