// Test support: 968-byte parking results as the video service sends them,
// built from a few fields per space, and the server's broadcasts as seen by a
// peer on the bus.
#ifndef TESTS_BUSINESSSERVER_RESULT_RECORD_H_
#define TESTS_BUSINESSSERVER_RESULT_RECORD_H_

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "bus_peer.h"
#include "parking_result.h"

namespace testsupport {

struct SpaceFields {
  SpaceFields(int enable_ = 1, int status_ = 0, int splitline_ = 0, int ischange_ = 0,
              int trigger_ = 0, std::string plate_ = "_", std::string small_image_ = "")
      : enable(enable_),
        status(status_),
        splitline(splitline_),
        ischange(ischange_),
        trigger(trigger_),
        plate(std::move(plate_)),
        small_image(std::move(small_image_)) {}
  int enable;
  int status;  // parkingstatus: 0 free
  int splitline;
  int ischange;
  int trigger;
  std::string plate;
  std::string small_image;
};

// The record of three spaces; imagePath gets `image`.
std::string ResultBytes(const SpaceFields& a, const SpaceFields& b, const SpaceFields& c,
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
