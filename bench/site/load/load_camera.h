// One virtual camera of the load generator: its sequence numbers and the
// events it holds until the site acknowledges them, as a camera's sitelink
// keeps them (without the durable outbox: a load run lives in memory).
//
// Pure logic, no I/O: the generator makes events, takes batches to publish,
// and hands in the acknowledgements and reconnects.
#ifndef BENCH_SITE_LOAD_LOAD_CAMERA_H_
#define BENCH_SITE_LOAD_LOAD_CAMERA_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "site_protocol.h"

namespace siteload {

class LoadCamera {
 public:
  explicit LoadCamera(const std::string& id) : id_(id) {}

  const std::string& id() const { return id_; }
  // The sequence number of the last event made (0: none yet).
  uint64_t last_seq() const { return next_seq_ - 1; }
  uint64_t next_seq() const { return next_seq_; }
  uint64_t acked() const { return acked_; }
  size_t held() const { return held_.size(); }
  // True when a held event waits to be published (first time or again).
  bool HasUnsent() const { return unsent_from_ < held_.size(); }

  // Makes the next event (the next sequence number; the space and state
  // change in turn, a plate while occupied) at wall time `wall_ms`.
  void MakeEvent(int64_t wall_ms);
  // The next batch to publish: up to siteproto::kMaxBatchEvents held events
  // not yet published since the last (re)send point, in order; they count as
  // published at `now_us`. Empty events when none waits.
  siteproto::EventBatch TakeBatch(int64_t now_us);
  // An acknowledgement: forgets every held event up to `ack.ack`, adding the
  // time from its first publication to `now_us` to *latencies_us; with
  // resend_from, everything held from that number on is published again. A
  // smaller ack than one seen already is ignored. Returns the events forgotten.
  size_t OnAck(const siteproto::Ack& ack, int64_t now_us, std::vector<int64_t>* latencies_us);
  // After a reconnect: everything held is published again.
  void ResendAll() { unsent_from_ = 0; }
  // Events published more than once (resends).
  uint64_t resent() const { return resent_; }

 private:
  struct Held {
    siteproto::SiteEvent event;
    int64_t first_sent_us = 0;  // 0: never published
  };

  std::string id_;
  uint64_t next_seq_ = 1;
  uint64_t acked_ = 0;
  uint64_t resent_ = 0;
  std::deque<Held> held_;
  size_t unsent_from_ = 0;  // index in held_ of the first event to publish
};

}  // namespace siteload

#endif  // BENCH_SITE_LOAD_LOAD_CAMERA_H_
