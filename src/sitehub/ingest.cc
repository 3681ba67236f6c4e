#include "ingest.h"

#include <cctype>

#include "kxlogging.h"
#include "site_protocol.h"

namespace sitehub {
namespace {

// `s` with control bytes shown as '?': outside text never splits a log line.
std::string Printable(const std::string& s) {
  std::string out = s.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// A host name or an IPv4/IPv6 address: all a picture URL may carry as its host.
bool IsHost(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' &&
        c != '[' && c != ']')
      return false;
  return true;
}

}  // namespace

Ingest::Ingest(const SiteFile& site, Storage* storage, Publisher* publisher, HubStats* stats)
    : site_(site), storage_(storage), publisher_(publisher), stats_(stats), zones_(site) {}

bool Ingest::Handle(const std::vector<InMessage>& messages, int64_t now_ms) {
  std::vector<CameraBatch> batches;
  std::set<std::string> zones, online;
  for (const InMessage& m : messages) {
    std::string kind;
    std::string camera = siteproto::CameraOfTopic(m.topic, &kind);
    if (kind == "ev" && !camera.empty())
      TakeBatch(camera, m, now_ms, &batches, &zones);
    else if (kind == "status" && !camera.empty())
      TakeStatus(camera, m, now_ms, &online);
    else
      Reject("bad_topic", m.topic, "not an event or status topic");
  }
  bool ok = batches.empty() || WriteBatches(batches, zones, now_ms);
  for (const std::string& cam : online) AckOnline(cam, now_ms);
  return ok;
}

bool Ingest::WriteBatches(const std::vector<CameraBatch>& batches,
                          const std::set<std::string>& zones, int64_t now_ms) {
  std::vector<WriteOutcome> outcomes;
  // A failed transaction (a lock of another instance, a deadlock) is tried again.
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (storage_->Write(batches, &outcomes)) {
      int64_t stored = 0;
      for (const CameraBatch& b : batches) stored += static_cast<int64_t>(b.events.size());
      stats_->Stored(stored, now_ms);
      for (const WriteOutcome& o : outcomes) Acknowledge(o, now_ms);
      PublishZones(zones, now_ms);
      return true;
    }
    KX_LOG(KX_LOG_NOTICE) << "write attempt " << attempt + 1 << ": " << storage_->error();
  }
  stats_->Count("db_error");
  KX_LOG(KX_LOG_ERROR) << "writing " << batches.size() << " batches failed: " << storage_->error();
  return false;
}

void Ingest::TakeBatch(const std::string& camera, const InMessage& m, int64_t now_ms,
                       std::vector<CameraBatch>* batches, std::set<std::string>* zones) {
  if (m.payload.size() > siteproto::kMaxBatchBytes)
    return Reject("oversized", m.topic, std::to_string(m.payload.size()) + " bytes");
  siteproto::EventBatch batch;
  std::string why;
  if (!siteproto::DecodeBatch(m.payload.data(), m.payload.size(), &batch, &why))
    return Reject("malformed", m.topic, why);
  if (batch.camera != camera)
    return Reject("malformed", m.topic, "batch of camera '" + batch.camera + "'");
  if (!site_.FindCamera(camera)) return Reject("unknown_camera", m.topic, "not in the site file");
  CameraBatch out;
  out.camera = camera;
  out.dropped_through = batch.dropped_through;
  for (const siteproto::SiteEvent& e : batch.events) {
    EventRow r;
    r.camera = camera;
    r.seq = e.seq;
    r.space = e.space;
    const SiteSpace* sp = site_.FindSpace(camera, e.space);
    if (sp) {
      r.zone = sp->zone;
      zones->insert(sp->zone);
    } else {
      stats_->Count("unknown_space");
    }
    r.state = e.state;
    r.plate = e.plate;
    r.plate_key = siteproto::PlateKey(e.plate);
    r.confidence = e.confidence;
    r.time_ms = e.time_ms;
    r.picture = e.picture;
    r.received_ms = now_ms;
    out.events.push_back(std::move(r));
  }
  batches->push_back(std::move(out));
}

void Ingest::TakeStatus(const std::string& camera, const InMessage& m, int64_t now_ms,
                        std::set<std::string>* online) {
  siteproto::CameraStatus st;
  std::string why;
  if (!siteproto::DecodeStatus(m.payload.data(), m.payload.size(), &st, &why))
    return Reject("malformed_status", m.topic, why);
  if (!site_.FindCamera(camera)) return Reject("unknown_camera", m.topic, "not in the site file");
  if (!st.addr.empty() && !IsHost(st.addr)) {
    stats_->Count("bad_addr");
    KX_LOG(KX_LOG_NOTICE) << camera << ": address '" << Printable(st.addr) << "' ignored";
    st.addr.clear();  // the address known before stays
  }
  if (!storage_->SetStatus(camera, st, now_ms)) {
    stats_->Count("db_error");
    KX_LOG(KX_LOG_ERROR) << "status of " << camera << ": " << storage_->error();
    return;
  }
  if (st.online) online->insert(camera);
}

void Ingest::Acknowledge(const WriteOutcome& o, int64_t now_ms) {
  if (o.duplicates) stats_->Count("duplicate", o.duplicates);
  if (o.out_of_order) stats_->Count("out_of_order", o.out_of_order);
  if (o.newly_lost) {
    stats_->Count("lost", o.newly_lost);
    KX_LOG(KX_LOG_NOTICE) << o.camera << ": " << o.newly_lost << " events lost (outbox full)";
  }
  uint64_t resend = 0;
  if (o.max_seq > o.acked) {
    if (!gaps_.count(o.camera)) {
      stats_->Count("gap");
      KX_LOG(KX_LOG_NOTICE) << o.camera << ": gap after " << o.acked << " (seen up to " << o.max_seq
                            << ")";
    }
    gaps_[o.camera] = o.acked;
    auto it = last_resend_.find(o.camera);
    if (it == last_resend_.end() || now_ms - it->second >= kResendIntervalMs) resend = o.acked + 1;
  } else {
    gaps_.erase(o.camera);
  }
  SendAck(o.camera, o.acked, resend, now_ms);
}

void Ingest::AckOnline(const std::string& camera, int64_t now_ms) {
  CameraRow row;
  bool found = false;
  if (!storage_->Camera(camera, &row, &found) || !found) return;
  // Events the camera made that are not stored: ask for them (the last
  // instance may have died holding them).
  uint64_t resend = row.next_seq > row.acked + 1 || row.max_seq > row.acked ? row.acked + 1 : 0;
  auto it = last_resend_.find(camera);
  if (it != last_resend_.end() && now_ms - it->second < kResendIntervalMs) resend = 0;
  SendAck(camera, row.acked, resend, now_ms);
}

void Ingest::SendAck(const std::string& camera, uint64_t ack, uint64_t resend_from,
                     int64_t now_ms) {
  siteproto::Ack a;
  a.ack = ack;
  a.resend_from = resend_from;
  if (resend_from) {
    last_resend_[camera] = now_ms;
    stats_->Count("resend_requests");
  }
  if (!publisher_->Publish(siteproto::AckTopic(camera), siteproto::EncodeAck(a), false))
    stats_->Count("publish_failed");
}

void Ingest::PublishZones(const std::set<std::string>& zones, int64_t now_ms) {
  for (const std::string& z : zones) {
    siteproto::ZoneCount c;
    if (zones_.Changed(storage_, z, now_ms, &c) &&
        !publisher_->Publish(siteproto::ZoneTopic(z), siteproto::EncodeZoneCount(c), true))
      stats_->Count("publish_failed");
  }
}

void Ingest::Tick(int64_t now_ms) {
  if (now_ms >= next_recount_) {
    std::set<std::string> all;
    for (const SiteZone& z : site_.zones) all.insert(z.name);
    PublishZones(all, now_ms);
    next_recount_ = now_ms + kRecountMs;
  }
  for (auto gap = gaps_.begin(); gap != gaps_.end();) {
    auto it = last_resend_.find(gap->first);
    if (it != last_resend_.end() && now_ms - it->second < kResendIntervalMs) {
      ++gap;
      continue;
    }
    // Another instance may have closed the gap since: the database decides.
    CameraRow row;
    bool found = false;
    if (!storage_->Camera(gap->first, &row, &found) || !found) {
      ++gap;
      continue;
    }
    if (row.max_seq <= row.acked) {
      gap = gaps_.erase(gap);
      continue;
    }
    SendAck(gap->first, row.acked, row.acked + 1, now_ms);
    ++gap;
  }
}

void Ingest::Reconnected(int64_t now_ms) {
  zones_.Forget();
  next_recount_ = 0;
  std::vector<CameraRow> rows;
  if (!storage_->Cameras(&rows)) {
    KX_LOG(KX_LOG_ERROR) << "cameras: " << storage_->error();
    return;
  }
  for (const CameraRow& r : rows)
    if (site_.FindCamera(r.camera)) SendAck(r.camera, r.acked, r.acked + 1, now_ms);
}

void Ingest::Reject(const std::string& reason, const std::string& topic, const std::string& why) {
  stats_->Count(reason);
  KX_LOG(KX_LOG_NOTICE) << "refused (" << reason << ") on " << Printable(topic) << ": "
                        << Printable(why);
}

}  // namespace sitehub
