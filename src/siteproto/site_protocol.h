// The messages between a camera's sitelink and the site's sitehub (PROTOCOL.md
// beside this file): topics, and the JSON of event batches, acknowledgements,
// statuses and zone counts. Decoders check every member they use and never
// throw; a refused text leaves the output untouched and names the reason.
#ifndef SITEPROTO_SITE_PROTOCOL_H_
#define SITEPROTO_SITE_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace siteproto {

constexpr size_t kMaxBatchEvents = 64;
constexpr size_t kMaxBatchBytes = 64 * 1024;
constexpr size_t kMaxIdLen = 64;
constexpr size_t kMaxPlateBytes = 32;
constexpr size_t kMaxPictureBytes = 256;

// Space states as the camera's result rules derive them.
enum SpaceState : int { kFree = 0, kOccupied = 1, kReserved = 2, kAlarm = 3 };

struct SiteEvent {
  uint64_t seq = 0;
  int space = 0;        // 1-3
  int state = 0;        // SpaceState
  std::string plate;    // UTF-8, empty: no plate read
  int confidence = 0;   // 0-100
  int64_t time_ms = 0;  // since 1970, UTC
  std::string picture;
  bool operator==(const SiteEvent& o) const;
};

struct EventBatch {
  std::string camera;
  uint64_t dropped_through = 0;
  std::vector<SiteEvent> events;
};

struct Ack {
  uint64_t ack = 0;
  uint64_t resend_from = 0;  // 0: none asked
};

struct CameraStatus {
  bool online = false;
  std::string addr;
  uint64_t next_seq = 0;
  uint64_t held = 0;
  uint64_t lost = 0;
  int64_t time_ms = 0;
};

struct ZoneCount {
  std::string zone;
  std::string level;
  int64_t free = 0;
  int64_t total = 0;
  int64_t time_ms = 0;
};

// True for 1..kMaxIdLen bytes of [A-Za-z0-9._-]: safe as one topic level.
bool IsValidId(const std::string& id);

std::string EventTopic(const std::string& camera);
std::string AckTopic(const std::string& camera);
std::string StatusTopic(const std::string& camera);
std::string ZoneTopic(const std::string& zone);
// The subscriptions of the site: events shared among the sitehub instances of
// `group`, statuses seen by every instance.
std::string SharedEventFilter(const std::string& group);
std::string StatusFilter();
std::string ZoneFilter();

// The camera id of an event, ack or status topic ("" when `topic` is none of
// them or names an invalid id); `kind` gets "ev", "ack" or "status".
std::string CameraOfTopic(const std::string& topic, std::string* kind);

std::string EncodeBatch(const EventBatch& batch);
bool DecodeBatch(const char* data, size_t len, EventBatch* out, std::string* why);

std::string EncodeAck(const Ack& ack);
bool DecodeAck(const char* data, size_t len, Ack* out, std::string* why);

std::string EncodeStatus(const CameraStatus& status);
std::string OfflineStatus();
bool DecodeStatus(const char* data, size_t len, CameraStatus* out, std::string* why);

std::string EncodeZoneCount(const ZoneCount& count);
bool DecodeZoneCount(const char* data, size_t len, ZoneCount* out, std::string* why);

// The search key of a plate: upper case, look-alike characters folded to one
// (O to 0, I to 1, B to 8, S to 5, Z to 2), blanks, dots and dashes dropped;
// other characters (the Chinese province sign) kept as they are.
std::string PlateKey(const std::string& utf8_plate);

}  // namespace siteproto

#endif  // SITEPROTO_SITE_PROTOCOL_H_
