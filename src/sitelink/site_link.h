// The site link process: joins the camera's bus, learns the camera id (the
// system service's serial number unless given), reads the site setting from
// the store (read-only; again on "SITE_CFG_CHANGED"), turns every forwarded
// result ("BUS_SIMULATOR_TRIGGER") into events in the outbox, and has the
// site client publish them. One thread: one poll over the bus connection and
// the site connection, its time-out the earliest due work; idle, it wakes
// about once a second.
#ifndef SITELINK_SITE_LINK_H_
#define SITELINK_SITE_LINK_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "dpclient.h"
#include "event_deriver.h"
#include "outbox.h"
#include "site_client.h"
#include "site_config.h"
#include "store.h"

namespace sitelink {

class SiteLink {
 public:
  struct Options {
    std::string camera_id;    // empty: the serial number of SYS_GET_DEVICE_INFO
    std::string outbox_dir;   // must be given
    bool site_given = false;  // the command line's site overrides the setting
    SiteConfig site;
    Outbox::Limits limits;
    SiteClient::Options client;
  };

  // `store` is used read-only and must outlive the link.
  SiteLink(const Options& options, platform::Store* store);
  ~SiteLink();
  SiteLink(const SiteLink&) = delete;
  SiteLink& operator=(const SiteLink&) = delete;

  // Opens the outbox and joins the bus (a bus not up yet is joined later).
  // False, with the reason in *why, when the outbox cannot be used or the
  // camera id given is not valid.
  bool Start(std::string* why);
  // One wait (at most max_wait_ms) and what became ready or due.
  void RunOnce(int max_wait_ms);
  // True once the camera's serial number was refused (the process ends).
  bool refused() const { return refused_; }

 private:
  static void OnBusMessage(DpPollHandle, const _TagDpMsg* msg, void* user);
  static void OnDeviceInfo(DpPollHandle, const _TagDpMsg* msg, void* user);
  void OnResult(const _TagDpMsg* msg);
  void TakeDeviceInfo(const _TagDpMsg* msg);
  void AskDeviceInfo(uint64_t now_ms);
  void LoadSiteConfig(uint64_t now_ms);
  void RunTimers(uint64_t now_ms);
  int64_t TimersDueMs(uint64_t now_ms) const;

  Options options_;
  platform::Store* store_;
  Outbox outbox_;
  EventDeriver deriver_;
  std::unique_ptr<SiteClient> client_;
  DpPollHandle handle_ = nullptr;
  std::string camera_;
  bool info_pending_ = false;    // a device-info request is out
  uint64_t next_info_ms_ = 0;    // 0: the id is known
  uint64_t next_config_ms_ = 0;  // 0: the setting is read
  bool refused_ = false;
};

}  // namespace sitelink

#endif  // SITELINK_SITE_LINK_H_
