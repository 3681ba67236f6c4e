// The ingest of sitehub: takes a group of broker messages (event batches and
// statuses), writes the valid batches in one transaction, then acknowledges
// each camera (highest contiguous sequence, a re-send request when a gap is
// seen, at most one per camera every kResendIntervalMs) and publishes the zone
// counts that changed. Every refused message is logged and counted by reason.
#ifndef SITEHUB_INGEST_H_
#define SITEHUB_INGEST_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hub_stats.h"
#include "message_queue.h"
#include "publisher.h"
#include "site_file.h"
#include "storage.h"
#include "zone_counter.h"

namespace sitehub {

class Ingest {
 public:
  static constexpr int64_t kResendIntervalMs = 2000;
  static constexpr int kWriteAttempts = 3;
  static constexpr int64_t kRecountMs = 5000;

  Ingest(const SiteFile& site, Storage* storage, Publisher* publisher, HubStats* stats);
  // Handles the messages received at `now_ms`. False when the database
  // write failed (nothing acknowledged; the cameras send again).
  bool Handle(const std::vector<InMessage>& messages, int64_t now_ms);
  // Asks again for the missing events of cameras with an open gap, and
  // counts every zone again every kRecountMs (publishing those that changed:
  // this heals a count another instance published from an older read).
  void Tick(int64_t now_ms);
  // Publishes every zone's count again at the next Tick (after a reconnect).
  void RepublishZones();

 private:
  void TakeBatch(const std::string& camera, const InMessage& m, int64_t now_ms,
                 std::vector<CameraBatch>* batches, std::set<std::string>* zones);
  void TakeStatus(const std::string& camera, const InMessage& m, int64_t now_ms,
                  std::set<std::string>* online);
  void Acknowledge(const WriteOutcome& o, int64_t now_ms);
  void AckOnline(const std::string& camera, int64_t now_ms);
  void SendAck(const std::string& camera, uint64_t ack, uint64_t resend_from, int64_t now_ms);
  void PublishZones(const std::set<std::string>& zones, int64_t now_ms);
  void Reject(const std::string& reason, const std::string& topic, const std::string& why);

  const SiteFile& site_;
  Storage* storage_;
  Publisher* publisher_;
  HubStats* stats_;
  ZoneCounter zones_;
  std::map<std::string, int64_t> last_resend_;  // camera -> time of its last request
  std::map<std::string, uint64_t> gaps_;        // cameras with a gap open: their ack then
  int64_t next_recount_ = 0;
};

}  // namespace sitehub

#endif  // SITEHUB_INGEST_H_
