// Turns the camera's forwarded parking results into site events: one event
// for a space whose state changed, or whose plate changed while occupied.
// Pure logic over the 968-byte record; the last event of each space comes
// from the outbox at start, so a restart does not repeat an event.
#ifndef SITELINK_EVENT_DERIVER_H_
#define SITELINK_EVENT_DERIVER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "outbox.h"
#include "parking_result.h"
#include "site_protocol.h"

namespace sitelink {

class EventDeriver {
 public:
  static constexpr int kDisabled = -1;

  // Starts from the last event of space 1-3 (an unknown one: the first
  // result of the space makes an event).
  void Seed(int space, const Outbox::SpaceMemo& last);

  // The events of `result` (seq left 0), spaces in order; remembers them as
  // the last of their spaces. `now_ms` is the time of an event whose record
  // carries no time stamp.
  std::vector<siteproto::SiteEvent> Derive(const KX_Parking_Result_Param& result, int64_t now_ms);

  // The state of a space: kDisabled when not in use, 3 when a vehicle stands
  // on the split line, 1 when occupied, else 0.
  static int StateOf(const KX_ParkingResult& space);
  // The plate as UTF-8: "" for the no-plate text, any text beginning "_" and
  // an empty field; a text that is not all GB2312 keeps what converted.
  static std::string PlateOf(const KX_ParkingResult& space);
  // The space's picture: its small image, else the full one; "" for a path
  // that is not plain printable ASCII (a URL path of the camera's web server
  // is), so that no event can make a batch the site refuses.
  static std::string PictureOf(const KX_Parking_Result_Param& result, int index);

 private:
  Outbox::SpaceMemo last_[Outbox::kSpaces];
};

}  // namespace sitelink

#endif  // SITELINK_EVENT_DERIVER_H_
