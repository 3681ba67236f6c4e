// What the displays of one sign line show: the free count of each zone as
// the site last published it, and which YB frames are due on the line.
//
// A zone's frames are due when its count changed since they were last
// written, and again every kRefreshMs (a display that lost power or missed a
// frame catches up). Nothing is written for a zone before its first count
// arrives: a display never shows a made-up number. Pure logic, no I/O: the
// caller hands in the messages and the time.
#ifndef SITESIGN_ZONE_BOARD_H_
#define SITESIGN_ZONE_BOARD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sign_options.h"

namespace sitesign {

class ZoneBoard {
 public:
  static constexpr int64_t kRefreshMs = 4000;

  enum class Outcome { kChanged, kSame, kIgnored };

  // One entry per distinct zone of `displays`, with the addresses in the
  // order given.
  explicit ZoneBoard(const std::vector<ZoneDisplay>& displays);

  // The topics to subscribe: the count topic of every zone, each once.
  std::vector<std::string> Topics() const;

  // Takes a message that arrived on `topic`. kChanged when it is the count of
  // one of our zones and its free count differs from the one shown (or is
  // the first); kSame when it repeats it; kIgnored (reason in *why) for a
  // topic of no zone of ours, a text that does not decode, a count naming
  // another zone than its topic, or one older (by its time) than the count
  // taken last. An ignored message changes nothing.
  Outcome Take(const std::string& topic, const char* data, size_t len, std::string* why);

  // The frames due at `now_ms`, one after the other, and marks them written
  // at that time. Empty when nothing is due.
  std::vector<uint8_t> TakeDue(int64_t now_ms);

  // Milliseconds from `now_ms` until a frame is next due (0: now); -1 when no
  // zone has a count yet.
  int64_t MsUntilDue(int64_t now_ms) const;

  // The free count shown for `zone`; -1 when none arrived yet or the zone is
  // not on this line.
  int64_t FreeOf(const std::string& zone) const;

  // The YB frame showing `free` at display `addr`; counts beyond the frame's
  // largest value show that value.
  static std::vector<uint8_t> Frame(int64_t free, int addr);

 private:
  struct Zone {
    std::string name;
    std::vector<int> addrs;
    bool known = false;
    bool changed = false;
    int64_t free = 0;
    int64_t time_ms = 0;     // the publisher's time of the count taken
    int64_t written_ms = 0;  // when its frames last went out
  };

  Zone* Find(const std::string& zone);
  const Zone* Find(const std::string& zone) const;
  bool Due(const Zone& z, int64_t now_ms) const;

  std::vector<Zone> zones_;
};

}  // namespace sitesign

#endif  // SITESIGN_ZONE_BOARD_H_
