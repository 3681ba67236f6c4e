#include "history.h"

#include <algorithm>
#include <set>

#include "site_protocol.h"

namespace sitehub {

std::vector<HistoryBin> BinHistory(const std::vector<SpaceKey>& spaces,
                                   const std::map<SpaceKey, int>& initial,
                                   const std::vector<EventRow>& events, int64_t from_ms,
                                   int64_t to_ms, int64_t bin_ms) {
  std::set<SpaceKey> members(spaces.begin(), spaces.end());
  std::map<SpaceKey, int> state;
  int64_t occupied = 0;
  for (const auto& s : initial)
    if (members.count(s.first)) {
      state[s.first] = s.second;
      occupied += s.second != siteproto::kFree;
    }
  std::vector<HistoryBin> bins;
  size_t next = 0;
  for (int64_t start = from_ms; start < to_ms; start += bin_ms) {
    HistoryBin bin;
    bin.start_ms = start;
    bin.end_ms = std::min(to_ms, start + bin_ms);
    for (; next < events.size() && events[next].time_ms < bin.end_ms; ++next) {
      const EventRow& e = events[next];
      SpaceKey key{e.camera, e.space};
      if (!members.count(key)) continue;
      auto it = state.find(key);
      bool was_known = it != state.end();
      bool was_taken = was_known && it->second != siteproto::kFree;
      bool taken = e.state != siteproto::kFree;
      if (was_known && !was_taken && taken) ++bin.entries;
      if (was_taken && !taken) ++bin.exits;
      occupied += static_cast<int64_t>(taken) - static_cast<int64_t>(was_taken);
      state[key] = e.state;
    }
    bin.occupied = occupied;
    bins.push_back(bin);
  }
  return bins;
}

}  // namespace sitehub
