// The camera's durable, bounded store of site events waiting for the site's
// acknowledgement.
//
// On disk, in one directory: segment files "seg-<first seq>" of appended
// records ([u32 length][u32 CRC-32][event], little-endian) and a small state
// file "state" (next sequence number, acknowledged, dropped-through, lost
// count, the last event of each space), replaced whole by write-temp, fsync,
// rename. An append reaches the disk (fdatasync) before Append returns, so an
// event is published only once it survives a crash or power loss. A record
// cut off or damaged by a crash fails its checksum and is cut away when the
// directory is opened; nothing in the files can crash the reader.
//
// Bounds: at most max_segments segments of at most segment_bytes each. An
// append that needs one more segment first removes the oldest: its events not
// yet acknowledged are lost, and dropped_through/lost say so. Sequence
// numbers start at 1 and only grow, across restarts, also when every event
// was acknowledged and every segment removed (the state file keeps them).
// Acknowledged events are removed with their segment; once all are
// acknowledged every segment goes.
//
// Not thread-safe: one owner, one thread.
#ifndef SITELINK_OUTBOX_H_
#define SITELINK_OUTBOX_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "site_protocol.h"

namespace sitelink {

class Outbox {
 public:
  struct Limits {
    size_t segment_bytes = 120000;
    size_t max_segments = 8;  // with the state file, under 1 MB on disk
  };
  // The last event made for a space, kept across restarts.
  struct SpaceMemo {
    bool known = false;
    int state = 0;
    std::string plate;
  };
  static constexpr int kSpaces = 3;

  Outbox() = default;
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Opens (creating when needed) the outbox in `dir`, whose parent must
  // exist. Cuts away a damaged tail, removes segments made obsolete by the
  // state file. False, with the reason in *why, when the directory cannot be
  // made or read or the state cannot be written.
  bool Open(const std::string& dir, const Limits& limits, std::string* why);

  // Gives every event of `events` the next sequence number (in order) and
  // stores them durably. True when all reached the disk; false (logged) when a
  // write or sync failed: then none of them is kept and their numbers are
  // not used.
  bool Append(std::vector<siteproto::SiteEvent>* events);

  // The held events with seq >= `from` (and above the acknowledged), in
  // order: at most max_events, and together at most max_bytes of record text
  // (at least one event when any is there). Empty when none.
  std::vector<siteproto::SiteEvent> Read(uint64_t from, size_t max_events, size_t max_bytes);

  // Every event with seq <= `ack` is at the site: forgets them, removes the
  // segments that hold only such events and keeps the acknowledgement. An
  // ack not above the last one, or above the last sequence number made, is
  // ignored (false).
  bool Acknowledge(uint64_t ack);

  uint64_t next_seq() const { return next_seq_; }
  uint64_t acked() const { return acked_; }
  // Every seq up to it that is not held was dropped from a full outbox.
  uint64_t dropped_through() const { return dropped_through_; }
  // Events dropped from a full outbox, in all.
  uint64_t lost() const { return lost_; }
  // Events neither acknowledged nor dropped.
  uint64_t held() const;
  // The first seq held, or next_seq() when none is.
  uint64_t first_held() const;
  // Space 1-3.
  const SpaceMemo& last(int space) const { return memo_[space - 1]; }
  // Bytes of the segments (the state file adds under 200).
  size_t disk_bytes() const;
  size_t segment_count() const { return segments_.size(); }

 private:
  struct Segment {
    uint64_t first = 0;  // the seq in its name
    uint64_t last = 0;   // 0: no record yet
    size_t bytes = 0;
    std::string path;
  };
  // Where the last Read ended, so that the next batch continues there.
  struct Cursor {
    uint64_t segment_first = 0;
    uint64_t seq = 0;  // the seq of the record at `offset`
    size_t offset = 0;
  };

  bool LoadState(std::string* why);
  bool WriteState();
  bool ScanSegments(std::string* why);
  bool ScanSegment(Segment* seg, uint64_t floor);
  void DropObsolete();
  bool OpenActive(uint64_t first);
  bool RollIfFull(size_t record_bytes);
  bool DropOldest();
  bool WriteRecords(const std::string& bytes, size_t count);
  void RemoveSegment(size_t index);
  void CloseActive();
  void Remember(const siteproto::SiteEvent& e);
  // Reads the record at `offset` of `fd`: false at the end or a damaged one.
  static bool ReadRecord(int fd, size_t offset, siteproto::SiteEvent* e, size_t* record_bytes);

  std::string dir_;
  Limits limits_;
  std::vector<Segment> segments_;  // oldest first; the last is appended to
  int active_fd_ = -1;             // of segments_.back()
  uint64_t next_seq_ = 1;
  uint64_t acked_ = 0;
  uint64_t dropped_through_ = 0;
  uint64_t lost_ = 0;
  SpaceMemo memo_[kSpaces];
  Cursor cursor_;
};

}  // namespace sitelink

#endif  // SITELINK_OUTBOX_H_
