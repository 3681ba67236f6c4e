#include "sql_storage.h"

#include <algorithm>

namespace sitehub {

const char* const kSchemaTables[] = {
    "CREATE TABLE IF NOT EXISTS events (camera TEXT NOT NULL, seq BIGINT NOT NULL, "
    "space INTEGER NOT NULL, zone TEXT NOT NULL, state INTEGER NOT NULL, plate TEXT NOT NULL, "
    "plate_key TEXT NOT NULL, confidence INTEGER NOT NULL, t BIGINT NOT NULL, "
    "picture TEXT NOT NULL, received BIGINT NOT NULL, resent INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (camera, seq))",
    "CREATE INDEX IF NOT EXISTS events_t ON events (t)",
    "CREATE INDEX IF NOT EXISTS events_zone_t ON events (zone, t)",
    "CREATE INDEX IF NOT EXISTS events_space_t ON events (camera, space, t)",
    "CREATE TABLE IF NOT EXISTS spaces (camera TEXT NOT NULL, space INTEGER NOT NULL, "
    "zone TEXT NOT NULL, state INTEGER NOT NULL, plate TEXT NOT NULL, since BIGINT NOT NULL, "
    "picture TEXT NOT NULL, seq BIGINT NOT NULL, t BIGINT NOT NULL, PRIMARY KEY (camera, space))",
    "CREATE INDEX IF NOT EXISTS spaces_zone ON spaces (zone)",
    "CREATE TABLE IF NOT EXISTS cameras (camera TEXT PRIMARY KEY, online INTEGER NOT NULL, "
    "addr TEXT NOT NULL, last_event BIGINT NOT NULL, acked BIGINT NOT NULL, "
    "lost BIGINT NOT NULL, held BIGINT NOT NULL, max_seq BIGINT NOT NULL, "
    "next_seq BIGINT NOT NULL, status_t BIGINT NOT NULL)",
};
const size_t kSchemaTableCount = sizeof(kSchemaTables) / sizeof(kSchemaTables[0]);
namespace {

const char kCameraColumns[] =
    "camera, online, addr, last_event, acked, lost, held, max_seq, next_seq, status_t";
const char kSpaceColumns[] = "camera, space, zone, state, plate, since, picture, seq";
// Rows read past the contiguous ack per look-up while advancing it.
constexpr int kAdvanceChunk = 512;

// The integer of a column's text (0 for NULL).
int64_t Int(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

EventRow ToEvent(const SqlRow& r) {
  EventRow e;
  e.camera = r[0];
  e.seq = static_cast<uint64_t>(Int(r[1]));
  e.space = static_cast<int>(Int(r[2]));
  e.zone = r[3];
  e.state = static_cast<int>(Int(r[4]));
  e.plate = r[5];
  e.plate_key = r[6];
  e.confidence = static_cast<int>(Int(r[7]));
  e.time_ms = Int(r[8]);
  e.picture = r[9];
  e.received_ms = Int(r[10]);
  return e;
}

CameraRow ToCamera(const SqlRow& r) {
  CameraRow c;
  c.camera = r[0];
  c.online = Int(r[1]) != 0;
  c.addr = r[2];
  c.last_event_ms = Int(r[3]);
  c.acked = static_cast<uint64_t>(Int(r[4]));
  c.lost = Int(r[5]);
  c.held = Int(r[6]);
  c.max_seq = static_cast<uint64_t>(Int(r[7]));
  c.next_seq = static_cast<uint64_t>(Int(r[8]));
  c.status_ms = Int(r[9]);
  return c;
}

SpaceRow ToSpace(const SqlRow& r) {
  SpaceRow s;
  s.camera = r[0];
  s.space = static_cast<int>(Int(r[1]));
  s.zone = r[2];
  s.state = static_cast<int>(Int(r[3]));
  s.plate = r[4];
  s.since_ms = Int(r[5]);
  s.picture = r[6];
  s.seq = static_cast<uint64_t>(Int(r[7]));
  return s;
}

}  // namespace

const char SqlStorage::kEventColumns[] =
    "camera, seq, space, zone, state, plate, plate_key, confidence, t, picture, received";

bool SqlStorage::Fail(const std::string& why) {
  error_ = why;
  return false;
}

bool SqlStorage::Rollback() {
  std::string keep = error_;
  Exec("ROLLBACK", {});
  error_ = keep;
  return false;
}

bool SqlStorage::Write(const std::vector<CameraBatch>& batches, std::vector<WriteOutcome>* out) {
  std::map<std::string, std::vector<const CameraBatch*>> by_camera;
  for (const CameraBatch& b : batches) by_camera[b.camera].push_back(&b);
  if (!Begin()) return false;
  std::vector<WriteOutcome> outcomes;
  for (const auto& group : by_camera) {
    WriteOutcome o;
    o.camera = group.first;
    if (!WriteCamera(group.second, &o)) return Rollback();
    outcomes.push_back(o);
  }
  if (!Exec("COMMIT", {})) return Rollback();
  *out = std::move(outcomes);
  return true;
}

bool SqlStorage::WriteCamera(const std::vector<const CameraBatch*>& group, WriteOutcome* out) {
  const std::string& cam = out->camera;
  std::vector<SqlRow> rows;
  if (!Exec("INSERT INTO cameras (" + std::string(kCameraColumns) +
                ") VALUES (?, 0, '', 0, 0, 0, 0, 0, 0, 0) ON CONFLICT (camera) DO NOTHING",
            {cam}) ||
      !Exec("SELECT acked, lost, max_seq, last_event FROM cameras WHERE camera = ?" + LockClause(),
            {cam}, &rows) ||
      rows.size() != 1)
    return error_.empty() ? Fail("camera row missing") : false;
  uint64_t acked = static_cast<uint64_t>(Int(rows[0][0]));
  int64_t lost = Int(rows[0][1]);
  uint64_t max_seq = static_cast<uint64_t>(Int(rows[0][2]));
  int64_t last_event = Int(rows[0][3]);
  uint64_t dropped = 0;
  std::map<uint64_t, const EventRow*> events;  // in seq order; a repeat keeps the last
  for (const CameraBatch* b : group) {
    dropped = std::max(dropped, b->dropped_through);
    for (const EventRow& e : b->events) events[e.seq] = &e;
  }
  for (const auto& entry : events) {
    const EventRow& e = *entry.second;
    bool resent = false;
    if (!StoreEvent(e, &resent)) return false;
    if (resent || e.seq <= acked)
      ++out->duplicates;
    else if (e.seq < max_seq)
      ++out->out_of_order;
    max_seq = std::max(max_seq, e.seq);
    last_event = std::max(last_event, e.time_ms);
  }
  if (dropped > acked) {
    if (!CountLost(cam, acked, dropped, &out->newly_lost)) return false;
    lost += out->newly_lost;
    acked = dropped;
    max_seq = std::max(max_seq, dropped);
  }
  if (!Advance(cam, &acked)) return false;
  out->acked = acked;
  out->max_seq = max_seq;
  return Exec(
      "UPDATE cameras SET acked = ?, lost = ?, max_seq = ?, last_event = ? WHERE camera = ?",
      {acked, lost, max_seq, last_event, cam});
}

bool SqlStorage::StoreEvent(const EventRow& e, bool* resent) {
  std::vector<SqlRow> rows;
  if (!Exec("INSERT INTO events (" + std::string(SqlStorage::kEventColumns) +
                ", resent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
                "ON CONFLICT (camera, seq) DO UPDATE SET space = excluded.space, "
                "zone = excluded.zone, state = excluded.state, plate = excluded.plate, "
                "plate_key = excluded.plate_key, confidence = excluded.confidence, "
                "t = excluded.t, picture = excluded.picture, received = excluded.received, "
                "resent = events.resent + 1 RETURNING resent",
            {e.camera, e.seq, e.space, e.zone, e.state, e.plate, e.plate_key, e.confidence,
             e.time_ms, e.picture, e.received_ms},
            &rows))
    return false;
  *resent = !rows.empty() && Int(rows[0][0]) > 0;
  return Exec(
      "INSERT INTO spaces (" + std::string(kSpaceColumns) +
          ", t) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (camera, space) DO UPDATE SET zone = excluded.zone, "
          "since = CASE WHEN spaces.state = excluded.state THEN spaces.since "
          "ELSE excluded.since END, state = excluded.state, plate = excluded.plate, "
          "picture = excluded.picture, seq = excluded.seq, t = excluded.t "
          "WHERE excluded.seq > spaces.seq",
      {e.camera, e.space, e.zone, e.state, e.plate, e.time_ms, e.picture, e.seq, e.time_ms});
}

bool SqlStorage::CountLost(const std::string& camera, uint64_t acked, uint64_t dropped,
                           int64_t* lost) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT count(*) FROM events WHERE camera = ? AND seq > ? AND seq <= ?",
            {camera, acked, dropped}, &rows) ||
      rows.empty())
    return false;
  *lost = static_cast<int64_t>(dropped - acked) - Int(rows[0][0]);
  return true;
}

bool SqlStorage::Advance(const std::string& camera, uint64_t* acked) {
  for (;;) {
    std::vector<SqlRow> rows;
    if (!Exec("SELECT seq FROM events WHERE camera = ? AND seq > ? ORDER BY seq LIMIT ?",
              {camera, *acked, kAdvanceChunk}, &rows))
      return false;
    for (const SqlRow& r : rows) {
      if (static_cast<uint64_t>(Int(r[0])) != *acked + 1) return true;
      ++*acked;
    }
    if (rows.size() < static_cast<size_t>(kAdvanceChunk)) return true;
  }
}

bool SqlStorage::SetStatus(const std::string& camera, const siteproto::CameraStatus& st,
                           int64_t now_ms) {
  if (!st.online)
    return Exec("INSERT INTO cameras (" + std::string(kCameraColumns) +
                    ") VALUES (?, 0, '', 0, 0, 0, 0, 0, 0, ?) ON CONFLICT (camera) DO UPDATE "
                    "SET online = 0, status_t = excluded.status_t",
                {camera, now_ms});
  return Exec("INSERT INTO cameras (" + std::string(kCameraColumns) +
                  ") VALUES (?, 1, ?, 0, 0, 0, ?, 0, ?, ?) ON CONFLICT (camera) DO UPDATE "
                  "SET online = 1, addr = CASE WHEN excluded.addr = '' THEN cameras.addr "
                  "ELSE excluded.addr END, held = excluded.held, next_seq = excluded.next_seq, "
                  "status_t = excluded.status_t",
              {camera, st.addr, static_cast<int64_t>(st.held), st.next_seq, now_ms});
}

bool SqlStorage::Camera(const std::string& camera, CameraRow* out, bool* found) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT " + std::string(kCameraColumns) + " FROM cameras WHERE camera = ?", {camera},
            &rows))
    return false;
  *found = !rows.empty();
  if (*found) *out = ToCamera(rows[0]);
  return true;
}

bool SqlStorage::Cameras(std::vector<CameraRow>* out) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT " + std::string(kCameraColumns) + " FROM cameras ORDER BY camera", {}, &rows))
    return false;
  out->clear();
  for (const SqlRow& r : rows) out->push_back(ToCamera(r));
  return true;
}

bool SqlStorage::SpacesOfZone(const std::string& zone, std::vector<SpaceRow>* out) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT " + std::string(kSpaceColumns) +
                " FROM spaces WHERE zone = ? ORDER BY camera, space",
            {zone}, &rows))
    return false;
  out->clear();
  for (const SqlRow& r : rows) out->push_back(ToSpace(r));
  return true;
}

bool SqlStorage::Space(const std::string& camera, int space, SpaceRow* out, bool* found) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT " + std::string(kSpaceColumns) + " FROM spaces WHERE camera = ? AND space = ?",
            {camera, space}, &rows))
    return false;
  *found = !rows.empty();
  if (*found) *out = ToSpace(rows[0]);
  return true;
}

bool SqlStorage::FindPlate(const std::string& key, int limit, std::vector<EventRow>* out) {
  std::vector<SqlRow> rows;
  out->clear();
  if (key.empty()) return true;
  // Fewer than three characters make no trigram: the newest events are scanned.
  size_t chars = 0;
  for (char c : key) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  bool ok = chars >= 3 ? Exec(FindSql(), {FindParam(key), limit}, &rows)
                       : Exec(ShortFindSql(), {key, limit}, &rows);
  if (!ok) return false;
  for (const SqlRow& r : rows) out->push_back(ToEvent(r));
  return true;
}

bool SqlStorage::StateBefore(const std::string& camera, int space, int64_t t_ms, int* state,
                             bool* found) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT state FROM events WHERE camera = ? AND space = ? AND t < ? "
            "ORDER BY t DESC, seq DESC LIMIT 1",
            {camera, space, t_ms}, &rows))
    return false;
  *found = !rows.empty();
  if (*found) *state = static_cast<int>(Int(rows[0][0]));
  return true;
}

bool SqlStorage::ZoneEvents(const std::string& zone, int64_t from_ms, int64_t to_ms,
                            std::vector<EventRow>* out) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT camera, seq, space, state, t FROM events WHERE zone = ? AND t >= ? AND t < ? "
            "ORDER BY t, camera, seq",
            {zone, from_ms, to_ms}, &rows))
    return false;
  out->clear();
  for (const SqlRow& r : rows) {
    EventRow e;
    e.camera = r[0];
    e.seq = static_cast<uint64_t>(Int(r[1]));
    e.space = static_cast<int>(Int(r[2]));
    e.state = static_cast<int>(Int(r[3]));
    e.time_ms = Int(r[4]);
    e.zone = zone;
    out->push_back(e);
  }
  return true;
}

int64_t SqlStorage::DeleteOlderThan(int64_t cutoff_ms, int max_rows) {
  int64_t changes = 0;
  if (!Exec(DeleteSql(), {cutoff_ms, max_rows}, nullptr, &changes)) return -1;
  return changes;
}

bool SqlStorage::Sequences(const std::string& camera, uint64_t after, int limit,
                           std::vector<uint64_t>* out) {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT seq FROM events WHERE camera = ? AND seq > ? ORDER BY seq LIMIT ?",
            {camera, after, limit}, &rows))
    return false;
  out->clear();
  for (const SqlRow& r : rows) out->push_back(static_cast<uint64_t>(Int(r[0])));
  return true;
}

bool SqlStorage::BulkInsert(const std::vector<EventRow>& events) {
  if (!Begin()) return false;
  for (const EventRow& e : events)
    if (!Exec("INSERT INTO events (" + std::string(kEventColumns) +
                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (camera, seq) DO NOTHING",
              {e.camera, e.seq, e.space, e.zone, e.state, e.plate, e.plate_key, e.confidence,
               e.time_ms, e.picture, e.received_ms}))
      return Rollback();
  return Exec("COMMIT", {}) || Rollback();
}

int64_t SqlStorage::EventCount() {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT count(*) FROM events", {}, &rows) || rows.empty()) return -1;
  return Int(rows[0][0]);
}

}  // namespace sitehub
