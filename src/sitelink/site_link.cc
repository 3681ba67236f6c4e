#include "site_link.h"

#include <poll.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "clock.h"
#include "kxlogging.h"
#include "parking_result.h"
#include "styled_json.h"

namespace sitelink {

namespace {

constexpr char kResultName[] = "BUS_SIMULATOR_TRIGGER";
constexpr char kConfigChanged[] = "SITE_CFG_CHANGED";
constexpr char kDeviceInfo[] = "SYS_GET_DEVICE_INFO";
constexpr int kRequestTimeoutMs = 3000;
constexpr uint64_t kRetryMs = 5000;

int64_t Earliest(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

SiteLink::SiteLink(const Options& options, platform::Store* store)
    : options_(options), store_(store) {}

SiteLink::~SiteLink() { client_.reset(); }

bool SiteLink::Start(std::string* why) {
  if (!options_.camera_id.empty() && !siteproto::IsValidId(options_.camera_id)) {
    *why = "camera id must be 1-64 bytes of [A-Za-z0-9._-]";
    return false;
  }
  if (!outbox_.Open(options_.outbox_dir, options_.limits, why)) return false;
  for (int space = 1; space <= Outbox::kSpaces; ++space) deriver_.Seed(space, outbox_.last(space));
  client_ = std::make_unique<SiteClient>(&outbox_, options_.client);
  if (DpClient_Init("127.0.0.1", 5291) != 1) {
    KX_LOG(KX_LOG_NOTICE) << "bus not up yet; joining it in the background";
  }
  handle_ = DpClient_CreatePollHandle(OnBusMessage, this, nullptr, nullptr, nullptr);
  if (!handle_) {
    *why = "no bus client";
    return false;
  }
  const char* names[] = {kResultName, kConfigChanged};
  DpClient_HdlAddListenMessage(handle_, names, 2);
  const uint64_t now = static_cast<uint64_t>(platform::MonotonicMs());
  camera_ = options_.camera_id;
  if (!camera_.empty()) client_->SetIdentity(camera_, "");
  AskDeviceInfo(now);
  if (options_.site_given) {
    client_->SetSite(options_.site.active_host(), options_.site.port, now);
  } else {
    LoadSiteConfig(now);
  }
  return true;
}

void SiteLink::RunOnce(int max_wait_ms) {
  DpWatch w;
  DpClient_HdlGetWatch(handle_, &w);
  pollfd fds[2];
  nfds_t n = 0;
  if (w.fd >= 0) fds[n++] = {w.fd, static_cast<short>(POLLIN | (w.want_write ? POLLOUT : 0)), 0};
  short site_events = 0;
  const int site_fd = client_->Watch(&site_events);
  const nfds_t site_index = n;
  if (site_fd >= 0) fds[n++] = {site_fd, site_events, 0};
  uint64_t now = static_cast<uint64_t>(platform::MonotonicMs());
  int64_t wait = Earliest(w.due_ms, client_->DueMs(now));
  wait = Earliest(wait, TimersDueMs(now));
  wait = Earliest(wait, max_wait_ms);
  poll(fds, n, static_cast<int>(wait));
  int ready = 0;
  if (w.fd >= 0) {
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ready |= DP_READY_READ;
    if (fds[0].revents & POLLOUT) ready |= DP_READY_WRITE;
  }
  DpClient_HdlStep(handle_, ready);
  // The bus's callbacks may have closed or replaced the site connection.
  short now_events = 0;
  const bool same = site_fd >= 0 && client_->Watch(&now_events) == site_fd;
  now = static_cast<uint64_t>(platform::MonotonicMs());
  client_->Step(same ? fds[site_index].revents : 0, now);
  RunTimers(now);
}

void SiteLink::OnBusMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  SiteLink* self = static_cast<SiteLink*>(user);
  if (strcmp(msg->name, kResultName) == 0) {
    self->OnResult(msg);
  } else if (strcmp(msg->name, kConfigChanged) == 0 && !self->options_.site_given) {
    self->LoadSiteConfig(static_cast<uint64_t>(platform::MonotonicMs()));
  }
}

void SiteLink::OnResult(const _TagDpMsg* msg) {
  if (msg->data_size != sizeof(KX_Parking_Result_Param)) {
    KX_LOG(KX_LOG_ERROR) << "result of " << msg->data_size << " bytes dropped (not "
                         << sizeof(KX_Parking_Result_Param) << ")";
    return;
  }
  KX_Parking_Result_Param result;
  memcpy(&result, msg->data, sizeof result);
  std::vector<siteproto::SiteEvent> events = deriver_.Derive(result, platform::WallMs());
  if (events.empty()) return;
  if (!outbox_.Append(&events)) {
    // What was not stored counts as never seen: the next result makes it.
    KX_LOG(KX_LOG_ERROR) << "outbox: events of a result not stored";
    for (int space = 1; space <= Outbox::kSpaces; ++space) {
      deriver_.Seed(space, outbox_.last(space));
    }
  }
  if (!events.empty()) {
    KX_LOG(KX_LOG_INFO) << "events " << events.front().seq << "-" << events.back().seq << " stored";
  }
  client_->Kick();
}

// The serial number is the camera id unless one was given; the device's
// address goes into the online status either way. Asked once when the id
// was given, else until it is known.
void SiteLink::AskDeviceInfo(uint64_t now_ms) {
  next_info_ms_ = 0;
  const uint32_t id =
      DpClient_SendDpRequestAsync(kDeviceInfo, 0, "{}", 2, OnDeviceInfo, this, kRequestTimeoutMs);
  if (id != 0) {
    info_pending_ = true;
  } else if (camera_.empty()) {
    next_info_ms_ = now_ms + 1000;  // the bus is not up yet
  }
}

void SiteLink::OnDeviceInfo(DpPollHandle, const _TagDpMsg* msg, void* user) {
  SiteLink* self = static_cast<SiteLink*>(user);
  self->info_pending_ = false;
  self->TakeDeviceInfo(msg);
  if (self->camera_.empty() && !self->refused_)
    self->next_info_ms_ = static_cast<uint64_t>(platform::MonotonicMs()) + kRetryMs;
}

void SiteLink::TakeDeviceInfo(const _TagDpMsg* msg) {
  Json::Value reply;
  if (msg->type != DP_MSG_KIND_REPLY || !jsontext::ParseJson(msg->data, msg->data_size, &reply) ||
      !reply.isObject() || !reply["body"].isObject()) {
    KX_LOG(KX_LOG_NOTICE) << "device information not answered; asking again";
    return;
  }
  const Json::Value& body = reply["body"];
  const std::string addr = body["deviceip"].isString() ? body["deviceip"].asString() : "";
  if (!camera_.empty()) {
    client_->SetIdentity(camera_, addr);
    return;
  }
  const std::string serial = body["serial"].isString() ? body["serial"].asString() : "";
  if (!siteproto::IsValidId(serial)) {
    KX_LOG(KX_LOG_ERROR) << "serial number of " << serial.size()
                         << " bytes is no valid camera id (1-64 of [A-Za-z0-9._-])";
    refused_ = true;
    return;
  }
  camera_ = serial;
  KX_LOG(KX_LOG_NOTICE) << "camera id " << camera_;
  client_->SetIdentity(camera_, addr);
}

// The store is only read: a missing setting means no site (the business
// server writes its default when it is first asked for it).
void SiteLink::LoadSiteConfig(uint64_t now_ms) {
  next_config_ms_ = 0;
  std::string text;
  SiteConfig config;
  std::string why;
  switch (store_->Get(kSiteConfigKey, &text)) {
    case platform::Store::Lookup::kFailed:
      KX_LOG(KX_LOG_ERROR) << "store: " << kSiteConfigKey << " not read; trying again";
      next_config_ms_ = now_ms + kRetryMs;
      return;
    case platform::Store::Lookup::kMissing:
      break;
    case platform::Store::Lookup::kFound:
      if (!ParseSiteConfig(text, &config, &why)) {
        KX_LOG(KX_LOG_ERROR) << kSiteConfigKey << " refused: " << why << "; no site";
      }
      break;
  }
  client_->SetSite(config.active_host(), config.port, now_ms);
}

void SiteLink::RunTimers(uint64_t now_ms) {
  if (next_info_ms_ != 0 && now_ms >= next_info_ms_ && !info_pending_) AskDeviceInfo(now_ms);
  if (next_config_ms_ != 0 && now_ms >= next_config_ms_) LoadSiteConfig(now_ms);
}

int64_t SiteLink::TimersDueMs(uint64_t now_ms) const {
  int64_t due = -1;
  for (uint64_t at : {next_info_ms_, next_config_ms_}) {
    if (at != 0) due = Earliest(due, at > now_ms ? static_cast<int64_t>(at - now_ms) : 0);
  }
  return due;
}

}  // namespace sitelink
