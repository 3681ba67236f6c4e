// Occupancy history of one zone in bins. A space counts as occupied when its
// known state is not free (occupied, reserved or alarm); one that has not yet
// reported counts as neither occupied nor free. Per bin: the occupied count
// at the bin's end, entries (a space going from free to not free within the
// bin) and exits (from not free to free).
#ifndef SITEHUB_HISTORY_H_
#define SITEHUB_HISTORY_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage.h"

namespace sitehub {

struct HistoryBin {
  int64_t start_ms = 0;
  int64_t end_ms = 0;  // exclusive; the last bin ends at the range's end
  int64_t occupied = 0;
  int64_t entries = 0;
  int64_t exits = 0;
};

using SpaceKey = std::pair<std::string, int>;  // camera, space

// Bins [from_ms, to_ms) by bin_ms. `initial` holds the state of each known
// space of the zone before from_ms (a space of the zone missing from it is
// unknown); `events` are the zone's events in the range in time order (events
// of spaces not in `spaces` are ignored).
std::vector<HistoryBin> BinHistory(const std::vector<SpaceKey>& spaces,
                                   const std::map<SpaceKey, int>& initial,
                                   const std::vector<EventRow>& events, int64_t from_ms,
                                   int64_t to_ms, int64_t bin_ms);

}  // namespace sitehub

#endif  // SITEHUB_HISTORY_H_
