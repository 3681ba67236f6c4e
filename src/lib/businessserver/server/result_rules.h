// Rules of parking-result processing that need no bus, store or hardware:
// the device state a result shows, the repeat test of triggered results and
// the merge of a triggered result into the record the server forwards.
#ifndef BUSINESSSERVER_SERVER_RESULT_RULES_H_
#define BUSINESSSERVER_SERVER_RESULT_RULES_H_

#include "parking_result.h"
#include "platform_constants.h"

namespace businessserver {

// Device states derived from results (2, reserved, comes only from external
// control).
constexpr int kStateFree = 0;
constexpr int kStateOccupied = 1;
constexpr int kStateReserved = 2;
constexpr int kStateAlarm = 3;

// Alarm when any space, enabled or not, has a vehicle on a split line;
// otherwise free when some enabled space is free; otherwise occupied.
int DeriveFrameStatus(const KX_Parking_Result_Param& result);

// True when a triggered result only repeats what was forwarded last: every
// space has triggertype 1 (periodic) and the cached plate text, enable,
// parkingstatus and occupysplitline. Such a result is neither cached nor
// forwarded; a change in any one space, or any other trigger, is forwarded
// whole, so that a repeating space never hides a change in another.
bool IsRepeatedTrigger(const KX_Parking_Result_Param& result, const KX_Parking_Result_Param& cache);

// Merges a triggered result into the forwarded record `cache`. Per space the
// state fields and the name follow the result; the small-image path follows
// only a change or a non-periodic trigger. An enabled space takes the result's
// plate part, except that a space that has just become free keeps the plate of
// the vehicle that left; a disabled space gets the no-plate text. The full
// image path always follows the result.
void MergeForwardedResult(const KX_Parking_Result_Param& result, KX_Parking_Result_Param* cache);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_RESULT_RULES_H_
