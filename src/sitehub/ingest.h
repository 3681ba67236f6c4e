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
  // After a (re)connect to the broker: publishes every zone's count again at
  // the next Tick, and asks every known camera for what it holds beyond its
  // ack (events sent while no instance was subscribed are gone from the
  // broker; a camera holding nothing sends nothing).
  void Reconnected(int64_t now_ms);

 private:
  // Writes the batches (trying a failed transaction again), then acknowledges
  // and publishes the changed counts of `zones`.
  bool WriteBatches(const std::vector<CameraBatch>& batches, const std::set<std::string>& zones,
                    int64_t now_ms);
  // Checks and converts one event batch into `batches` (refusals counted).
  void TakeBatch(const std::string& camera, const InMessage& m, int64_t now_ms,
                 std::vector<CameraBatch>* batches, std::set<std::string>* zones);
  // Records a status; an online camera goes into `online` to be acked again.
  void TakeStatus(const std::string& camera, const InMessage& m, int64_t now_ms,
                  std::set<std::string>* online);
  // Counts what a write found and acks its camera (a re-send asked for a gap).
  void Acknowledge(const WriteOutcome& o, int64_t now_ms);
  // Acks a camera that came online again.
  void AckOnline(const std::string& camera, int64_t now_ms);
  // Publishes an ack (resend_from 0: none) and notes a re-send request.
  void SendAck(const std::string& camera, uint64_t ack, uint64_t resend_from, int64_t now_ms);
  // Publishes the counts of `zones` that changed.
  void PublishZones(const std::set<std::string>& zones, int64_t now_ms);
  // Counts and logs a refused message.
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
