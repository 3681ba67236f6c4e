// The external serial protocol settings ("ext_ttyio_value"): which RS-485
// output follows a parking result, which YB displays repeat the free counts,
// and the SW address of each watched space.
#ifndef BUSINESSSERVER_RS485PRO_EXT_PROTO_CONST_H_
#define BUSINESSSERVER_RS485PRO_EXT_PROTO_CONST_H_

#include <json/json.h>
#include <stdint.h>

namespace businessserver {

// What is written on the RS-485 port after a parking result.
enum class Rs485ResultOutput { kNone, kConfigurable, kSw };

// Free spaces per position group of the network counts ("n", "l", "r", "f").
struct GroupFreeCounts {
  uint32_t n_free = 0;
  uint32_t l_free = 0;
  uint32_t r_free = 0;
  uint32_t f_free = 0;
};

// One YB display frame to send.
struct YbDisplayFrame {
  uint32_t value;
  uint32_t address;
};

class ExtProtoConst {
 public:
  // Loads the members from `doc` in document order. A document without one
  // of the three space addresses gets all three set to 0 (the caller stores
  // it then). A member of the wrong type ends the load; the members read
  // before it keep their new values.
  // Returns 1 when `doc` was completed and must be stored, 0 when loaded,
  // -1 on a JSON type error (logged).
  int Load(Json::Value& doc);

  // The output after each result: 255 nothing; 1 SW frames; 0 the
  // configurable frames unless a display is on (then nothing); any other
  // value the configurable frames.
  Rs485ResultOutput ResultOutput() const;
  // True when the YB displays are driven (the periodic and broadcast frames).
  bool DisplaysInUse() const { return proto == 0; }
  // The YB frames for the displays that are on, in sending order f, l, r:
  // "f" shows the free spaces of groups n and f, "l" and "r" their own group.
  // Returns how many entries of `out` were filled.
  int YbDisplays(const GroupFreeCounts& counts, YbDisplayFrame out[3]) const;
  // SW address of space `index` (0..2).
  uint32_t SpaceAddress(int index) const { return frame_addr[index]; }

  uint32_t proto = 0;
  uint32_t f_ena = 0;
  uint32_t f_addr = 0;
  uint32_t r_ena = 0;
  uint32_t r_addr = 0;
  uint32_t l_ena = 0;
  uint32_t l_addr = 0;
  uint32_t frame_addr[3] = {0, 0, 0};
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_RS485PRO_EXT_PROTO_CONST_H_
