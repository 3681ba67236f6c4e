// Test support: 968-byte parking results as the video service sends them,
// built from a few fields per space, and the server's broadcasts as seen by a
// peer on the bus.
#ifndef TESTS_BUSINESSSERVER_RESULT_RECORD_H_
#define TESTS_BUSINESSSERVER_RESULT_RECORD_H_

#include <json/json.h>

#include <string>
#include <vector>

#include "bus_peer.h"
#include "parking_result.h"

namespace testsupport {

struct SpaceSpec {
  int enable = 1;
  int status = 0;  // parkingstatus: 0 free
  int splitline = 0;
  int ischange = 0;
  int trigger = 0;
  std::string plate = "_";
  std::string small_image;
};

// The record of three spaces; imagePath gets `image`.
std::string ResultBytes(const SpaceSpec& a, const SpaceSpec& b, const SpaceSpec& c,
                        const std::string& image = "");
// The record in `bytes` (968 of them).
KX_Parking_Result_Param RecordOf(const std::string& bytes);
// The plate text of space `i` of a record, up to its NUL.
std::string Plate(const KX_Parking_Result_Param& r, int i);

// The "BUS_BROADCAST_MESSAGE" documents received so far, parsed, in order of
// arrival. Clears everything received.
std::vector<Json::Value> TakeBroadcasts(BusPeer* peer);
// Those of `broadcasts` whose "type" is `type`.
std::vector<Json::Value> OfType(const std::vector<Json::Value>& broadcasts,
                                const std::string& type);

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_RESULT_RECORD_H_
