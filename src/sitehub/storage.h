// Where sitehub keeps events, the current state of the spaces and the cameras'
// delivery state. One schema for every backend:
//   events  (camera, seq) primary key; space, zone, state, plate, plate_key,
//           confidence, t, picture, received, resent (times a re-send overwrote it)
//   spaces  (camera, space) primary key; zone, state, plate, since, picture, seq, t
//           (set only by the newest event of the space: highest seq)
//   cameras camera primary key; online, addr, last_event, acked (highest
//           contiguous sequence stored or lost), lost, held, max_seq, next_seq, status_t
// All times are milliseconds since 1970 (UTC).
#ifndef SITEHUB_STORAGE_H_
#define SITEHUB_STORAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "site_protocol.h"

namespace sitehub {

struct EventRow {
  std::string camera;
  uint64_t seq = 0;
  int space = 0;
  std::string zone;  // "" when the site file has no such space
  int state = 0;
  std::string plate;
  std::string plate_key;  // siteproto::PlateKey(plate)
  int confidence = 0;
  int64_t time_ms = 0;
  std::string picture;
  int64_t received_ms = 0;
};

// The events of one camera's batch, in one write.
struct CameraBatch {
  std::string camera;
  uint64_t dropped_through = 0;
  std::vector<EventRow> events;
};

// What a write did for one camera.
struct WriteOutcome {
  std::string camera;
  uint64_t acked = 0;    // highest contiguous sequence now stored or lost
  uint64_t max_seq = 0;  // highest sequence ever stored; > acked means a gap
  int64_t duplicates = 0;
  int64_t out_of_order = 0;
  int64_t newly_lost = 0;
};

struct CameraRow {
  std::string camera;
  bool online = false;
  std::string addr;
  int64_t last_event_ms = 0;
  uint64_t acked = 0;
  int64_t lost = 0;
  int64_t held = 0;
  uint64_t max_seq = 0;
  uint64_t next_seq = 0;
  int64_t status_ms = 0;
};

struct SpaceRow {
  std::string camera;
  int space = 0;
  std::string zone;
  int state = 0;
  std::string plate;
  int64_t since_ms = 0;
  std::string picture;
  uint64_t seq = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Connects and creates the schema when missing. False with error() set.
  virtual bool Open() = 0;
  // In one transaction: stores the events (a re-sent (camera, seq) overwrites
  // its row), moves each space to its newest event, counts the sequences up to
  // a batch's dropped_through never received as lost, and advances each
  // camera's contiguous ack under a lock of its row. One outcome per camera,
  // in camera order. False (nothing written) with error() set.
  virtual bool Write(const std::vector<CameraBatch>& batches, std::vector<WriteOutcome>* out) = 0;
  // Records a camera's status (an offline one keeps the address and counts).
  virtual bool SetStatus(const std::string& camera, const siteproto::CameraStatus& status,
                         int64_t now_ms) = 0;
  // The camera's row; `found` false when it never reported.
  virtual bool Camera(const std::string& camera, CameraRow* out, bool* found) = 0;
  virtual bool Cameras(std::vector<CameraRow>* out) = 0;
  virtual bool SpacesOfZone(const std::string& zone, std::vector<SpaceRow>* out) = 0;
  virtual bool Space(const std::string& camera, int space, SpaceRow* out, bool* found) = 0;
  // Events whose plate_key contains `key`, most recent (t) first, at most `limit`.
  virtual bool FindPlate(const std::string& key, int limit, std::vector<EventRow>* out) = 0;
  // The state of the space's last event before `t_ms`; `found` false when none.
  virtual bool StateBefore(const std::string& camera, int space, int64_t t_ms, int* state,
                           bool* found) = 0;
  // Events of a zone with from_ms <= t < to_ms in time order (camera, seq,
  // space, state and t filled).
  virtual bool ZoneEvents(const std::string& zone, int64_t from_ms, int64_t to_ms,
                          std::vector<EventRow>* out) = 0;
  // Deletes at most `max_rows` events with t < cutoff_ms; the number deleted, -1 on error.
  virtual int64_t DeleteOlderThan(int64_t cutoff_ms, int max_rows) = 0;
  // Bytes the database takes on disk, -1 on error.
  virtual int64_t DatabaseBytes() = 0;
  // Events stored, -1 on error.
  virtual int64_t EventCount() = 0;
  // At most `limit` stored sequence numbers of `camera` above `after`, in order.
  virtual bool Sequences(const std::string& camera, uint64_t after, int limit,
                         std::vector<uint64_t>* out) = 0;
  // Loads history in one transaction, the events only (no space state, no
  // ack): for imports and benchmarks. An existing (camera, seq) is kept.
  virtual bool BulkInsert(const std::vector<EventRow>& events) = 0;
  // After a bulk load: refreshes the planner's statistics and folds pending
  // index entries in (what the engine's own maintenance does in time).
  virtual bool Optimize() = 0;
  // The reason of the last failure.
  virtual std::string error() const = 0;
};

// A storage for `url`: "sqlite:/path/file.db" or "postgresql://..." (a libpq
// connection URI). Not yet opened. nullptr with `why` set for another URL.
std::unique_ptr<Storage> MakeStorage(const std::string& url, std::string* why);

}  // namespace sitehub

#endif  // SITEHUB_STORAGE_H_
