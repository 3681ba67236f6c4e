#include "load_camera.h"

#include <algorithm>

namespace siteload {

void LoadCamera::MakeEvent(int64_t wall_ms) {
  const uint64_t seq = next_seq_++;
  Held h;
  h.event.seq = seq;
  h.event.space = static_cast<int>((seq - 1) % 3) + 1;
  // Each space goes occupied, free, occupied ... as its events come round.
  h.event.state = ((seq - 1) / 3) % 2 == 0 ? siteproto::kOccupied : siteproto::kFree;
  if (h.event.state == siteproto::kOccupied) {
    h.event.plate = "A" + std::to_string(10000 + seq % 90000);
    h.event.confidence = 90;
    h.event.picture = "/snap/load/" + std::to_string(seq) + ".jpg";
  }
  h.event.time_ms = wall_ms;
  held_.push_back(h);
}

siteproto::EventBatch LoadCamera::TakeBatch(int64_t now_us) {
  siteproto::EventBatch batch;
  batch.camera = id_;
  while (unsent_from_ < held_.size() && batch.events.size() < siteproto::kMaxBatchEvents) {
    Held& h = held_[unsent_from_++];
    if (h.first_sent_us == 0) {
      h.first_sent_us = now_us;
    } else {
      ++resent_;
    }
    batch.events.push_back(h.event);
  }
  return batch;
}

size_t LoadCamera::OnAck(const siteproto::Ack& ack, int64_t now_us,
                         std::vector<int64_t>* latencies_us) {
  size_t forgotten = 0;
  if (ack.ack > acked_) {
    acked_ = std::min(ack.ack, last_seq());
    while (!held_.empty() && held_.front().event.seq <= acked_) {
      const Held& h = held_.front();
      if (h.first_sent_us != 0) latencies_us->push_back(now_us - h.first_sent_us);
      held_.pop_front();
      unsent_from_ = unsent_from_ > 0 ? unsent_from_ - 1 : 0;
      ++forgotten;
    }
  }
  if (ack.resend_from != 0) {
    size_t i = 0;
    while (i < held_.size() && held_[i].event.seq < ack.resend_from) ++i;
    unsent_from_ = std::min(unsent_from_, i);
  }
  return forgotten;
}

}  // namespace siteload
