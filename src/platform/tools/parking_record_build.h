// Builds a 968-byte parking result record from a few command-line options, so
// that a person can play the video service from a shell:
//
//   --name NAME              message name (default AVS_SIMULATOR_TRIGGER)
//   --space N                the following options apply to space N (1-3;
//                            default 1)
//   --plate TEXT             plate text, UTF-8 (converted to GB2312, at most 15
//                            bytes); "-" gives the no-plate text
//   --status N               parkingstatus (0 free, otherwise occupied)
//   --enable N               enable (1 watched, 0 not in use)
//   --ischange N             ischange
//   --occupysplitline N      occupysplitline (1: vehicle on the line)
//   --triggertype N          triggertype
//
// Unset fields: every space enabled, free, unchanged, not on the line,
// triggertype 0, the no-plate text, named "space1".."space3"; paths empty.
// (The business server drops a triggertype-1 result that repeats its cached
// one, so 0 makes every record built here reach its listeners.)
#ifndef PLATFORM_TOOLS_PARKING_RECORD_BUILD_H_
#define PLATFORM_TOOLS_PARKING_RECORD_BUILD_H_

#include <string>
#include <vector>

#include "parking_result.h"

namespace dpctl {

struct ResultMessage {
  std::string name = "AVS_SIMULATOR_TRIGGER";
  KX_Parking_Result_Param record;
};

// Parses the options above. Returns false with a message in *error on an
// unknown option, a missing or malformed value, a space outside 1-3 or a
// plate text that does not fit.
bool BuildResultMessage(const std::vector<std::string>& args, ResultMessage* out,
                        std::string* error);

}  // namespace dpctl

#endif  // PLATFORM_TOOLS_PARKING_RECORD_BUILD_H_
