#include "outbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "event_record.h"
#include "kxlogging.h"

namespace sitelink {

namespace {

constexpr char kStateName[] = "state";
constexpr char kStateTemp[] = "state.tmp";
constexpr char kSegmentPrefix[] = "seg-";
constexpr char kStateMagic[] = "SLS1";
// magic, four counters, per space known/state/plate length + plate, CRC.
constexpr size_t kStateFixed = 4 + 4 * 8;

std::string SegmentName(uint64_t first) {
  char name[48];
  snprintf(name, sizeof name, "%s%020" PRIu64, kSegmentPrefix, first);
  return name;
}

// The first seq of a segment file's name; 0 for any other file.
uint64_t SegmentFirst(const char* name) {
  const size_t prefix = sizeof kSegmentPrefix - 1;
  if (strncmp(name, kSegmentPrefix, prefix) != 0 || strlen(name) != prefix + 20) return 0;
  uint64_t v = 0;
  for (const char* p = name + prefix; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  return v;
}

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool PreadAll(int fd, void* buf, size_t len, size_t offset) {
  char* p = static_cast<char*>(buf);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<size_t>(n);
  }
  return true;
}

// Makes a created, renamed or removed entry of `dir` durable.
bool SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

Outbox::~Outbox() { CloseActive(); }

bool Outbox::Open(const std::string& dir, const Limits& limits, std::string* why) {
  dir_ = dir;
  limits_ = limits;
  if (limits_.max_segments < 2 || limits_.segment_bytes < kRecordHeaderBytes + kMaxRecordPayload) {
    *why = "outbox limits too small";
    return false;
  }
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *why = "mkdir " + dir + ": " + strerror(errno);
    return false;
  }
  unlink((dir_ + "/" + kStateTemp).c_str());
  if (!LoadState(why) || !ScanSegments(why)) return false;
  DropObsolete();
  // Kept within the bound also when it was wider before the restart.
  while (segments_.size() > limits_.max_segments) {
    if (!DropOldest()) break;
  }
  if (!WriteState()) {
    *why = "cannot write " + dir_ + "/" + kStateName + ": " + strerror(errno);
    return false;
  }
  KX_LOG(KX_LOG_NOTICE) << "outbox " << dir_ << ": next seq " << next_seq_ << ", acked " << acked_
                        << ", held " << held() << ", lost " << lost_;
  return true;
}

// A missing state file is a new outbox; a damaged one (never written in
// place, so not expected) is logged and the segments tell what they can.
bool Outbox::LoadState(std::string* why) {
  const std::string path = dir_ + "/" + kStateName;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *why = "open " + path + ": " + strerror(errno);
    return false;
  }
  unsigned char buf[512];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  size_t len = n > 0 ? static_cast<size_t>(n) : 0;
  if (len < kStateFixed + 4 || memcmp(buf, kStateMagic, 4) != 0 ||
      Crc32(buf, len - 4) != GetU32(buf + len - 4)) {
    KX_LOG(KX_LOG_ERROR) << "outbox state " << path << " damaged; ignored";
    return true;
  }
  next_seq_ = std::max<uint64_t>(1, GetU64(buf + 4));
  acked_ = GetU64(buf + 12);
  dropped_through_ = GetU64(buf + 20);
  lost_ = GetU64(buf + 28);
  size_t at = kStateFixed;
  for (SpaceMemo& m : memo_) {
    if (at + 3 > len - 4 || at + 3 + buf[at + 2] > len - 4) break;
    m.known = buf[at] != 0;
    m.state = buf[at + 1];
    m.plate.assign(reinterpret_cast<const char*>(buf + at + 3), buf[at + 2]);
    at += 3 + buf[at + 2];
  }
  return true;
}

bool Outbox::WriteState() {
  std::string s(kStateMagic, 4);
  PutU64(&s, next_seq_);
  PutU64(&s, acked_);
  PutU64(&s, dropped_through_);
  PutU64(&s, lost_);
  for (const SpaceMemo& m : memo_) {
    const size_t plate = std::min(m.plate.size(), siteproto::kMaxPlateBytes);
    s.push_back(m.known ? 1 : 0);
    s.push_back(static_cast<char>(m.state));
    s.push_back(static_cast<char>(plate));
    s.append(m.plate, 0, plate);
  }
  PutU32(&s, Crc32(s.data(), s.size()));
  const std::string temp = dir_ + "/" + kStateTemp;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, s.data(), s.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), (dir_ + "/" + kStateName).c_str()) == 0 && SyncDir(dir_);
  if (!ok) KX_LOG(KX_LOG_ERROR) << "outbox state write: " << strerror(errno);
  return ok;
}

bool Outbox::ScanSegments(std::string* why) {
  DIR* d = opendir(dir_.c_str());
  if (!d) {
    *why = "opendir " + dir_ + ": " + strerror(errno);
    return false;
  }
  while (dirent* ent = readdir(d)) {
    const uint64_t first = SegmentFirst(ent->d_name);
    if (first != 0) segments_.push_back(Segment{first, 0, 0, dir_ + "/" + ent->d_name});
  }
  closedir(d);
  // By first seq; a handful of files, so an insertion sort.
  for (size_t i = 1; i < segments_.size(); ++i) {
    for (size_t j = i; j > 0 && segments_[j].first < segments_[j - 1].first; --j) {
      std::swap(segments_[j], segments_[j - 1]);
    }
  }
  uint64_t floor = 0;  // records must go on from the previous segment's last
  for (size_t i = 0; i < segments_.size();) {
    if (ScanSegment(&segments_[i], floor) && segments_[i].last != 0) {
      floor = segments_[i].last;
      next_seq_ = std::max(next_seq_, floor + 1);
      ++i;
    } else {
      RemoveSegment(i);  // empty, or unreadable
    }
  }
  return true;
}

// Reads every record, cuts the file at the first damaged or out-of-order
// one, and remembers the last event of each space.
bool Outbox::ScanSegment(Segment* seg, uint64_t floor) {
  int fd = open(seg->path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    KX_LOG(KX_LOG_ERROR) << "outbox open " << seg->path << ": " << strerror(errno);
    return false;
  }
  struct stat st;
  const size_t size = fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  size_t offset = 0, record = 0;
  siteproto::SiteEvent e;
  while (ReadRecord(fd, offset, &e, &record) && e.seq >= seg->first && e.seq > floor &&
         e.seq > seg->last) {
    seg->last = e.seq;
    Remember(e);
    offset += record;
  }
  if (offset < size) {
    KX_LOG(KX_LOG_ERROR) << "outbox " << seg->path << ": damaged tail at byte " << offset << " of "
                         << size << " cut away";
    if (ftruncate(fd, static_cast<off_t>(offset)) != 0 || fsync(fd) != 0) {
      KX_LOG(KX_LOG_ERROR) << "outbox cut " << seg->path << ": " << strerror(errno);
    }
  }
  seg->bytes = offset;
  close(fd);
  return true;
}

bool Outbox::ReadRecord(int fd, size_t offset, siteproto::SiteEvent* e, size_t* record_bytes) {
  unsigned char header[kRecordHeaderBytes];
  unsigned char payload[kMaxRecordPayload];
  if (!PreadAll(fd, header, sizeof header, offset)) return false;
  uint32_t crc = 0;
  const size_t len = RecordPayloadLength(header, &crc);
  if (len == 0 || !PreadAll(fd, payload, len, offset + sizeof header)) return false;
  if (!DecodeEventPayload(payload, len, crc, e)) return false;
  *record_bytes = sizeof header + len;
  return true;
}

void Outbox::DropObsolete() {
  while (!segments_.empty() && segments_.front().last <= std::max(acked_, dropped_through_)) {
    RemoveSegment(0);
  }
}

void Outbox::RemoveSegment(size_t index) {
  if (index + 1 == segments_.size()) CloseActive();
  if (unlink(segments_[index].path.c_str()) != 0 && errno != ENOENT) {
    KX_LOG(KX_LOG_ERROR) << "outbox remove " << segments_[index].path << ": " << strerror(errno);
  }
  if (cursor_.segment_first == segments_[index].first) cursor_ = Cursor();
  segments_.erase(segments_.begin() + static_cast<long>(index));
}

void Outbox::CloseActive() {
  if (active_fd_ >= 0) close(active_fd_);
  active_fd_ = -1;
}

void Outbox::Remember(const siteproto::SiteEvent& e) {
  if (e.space < 1 || e.space > kSpaces) return;
  SpaceMemo& m = memo_[e.space - 1];
  m.known = true;
  m.state = e.state;
  m.plate = e.plate;
}

uint64_t Outbox::held() const {
  const uint64_t last = next_seq_ - 1;
  const uint64_t gone = std::max(acked_, dropped_through_);
  return last > gone ? last - gone : 0;
}

uint64_t Outbox::first_held() const {
  const uint64_t gone = std::max(acked_, dropped_through_);
  for (const Segment& s : segments_) {
    if (s.last > gone) return std::max(s.first, gone + 1);
  }
  return next_seq_;
}

size_t Outbox::disk_bytes() const {
  size_t total = 0;
  for (const Segment& s : segments_) total += s.bytes;
  return total;
}

bool Outbox::Append(std::vector<siteproto::SiteEvent>* events) {
  std::string pending;
  size_t pending_count = 0, kept = 0;
  bool ok = true;
  for (siteproto::SiteEvent& e : *events) {
    e.seq = next_seq_ + pending_count;
    std::string record;
    AppendEventRecord(e, &record);
    const size_t base = segments_.empty() ? 0 : segments_.back().bytes;
    if (active_fd_ < 0 || base + pending.size() + record.size() > limits_.segment_bytes) {
      if (pending_count > 0 && !WriteRecords(pending, pending_count)) {
        ok = false;
        break;
      }
      kept += pending_count;
      pending.clear();
      pending_count = 0;
      if (!RollIfFull(record.size())) {
        ok = false;
        break;
      }
    }
    pending += record;
    ++pending_count;
  }
  if (ok && pending_count > 0) {
    ok = WriteRecords(pending, pending_count);
    if (ok) kept += pending_count;
  }
  events->resize(kept);
  for (const siteproto::SiteEvent& e : *events) Remember(e);
  return ok;
}

// Opens the newest segment for appending when `record_bytes` still fit in
// it, otherwise starts a new one (removing the oldest when all are in use).
bool Outbox::RollIfFull(size_t record_bytes) {
  if (!segments_.empty() && active_fd_ < 0 &&
      segments_.back().bytes + record_bytes <= limits_.segment_bytes) {
    active_fd_ = open(segments_.back().path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (active_fd_ >= 0) return true;
    KX_LOG(KX_LOG_ERROR) << "outbox open " << segments_.back().path << ": " << strerror(errno);
  }
  CloseActive();
  while (segments_.size() >= limits_.max_segments) {
    if (!DropOldest()) return false;
  }
  return OpenActive(next_seq_);
}

bool Outbox::OpenActive(uint64_t first) {
  Segment seg{first, 0, 0, dir_ + "/" + SegmentName(first)};
  active_fd_ = open(seg.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (active_fd_ < 0 || !SyncDir(dir_)) {
    KX_LOG(KX_LOG_ERROR) << "outbox create " << seg.path << ": " << strerror(errno);
    CloseActive();
    return false;
  }
  segments_.push_back(seg);
  return true;
}

// The oldest segment goes, acknowledged or not; the state says first what
// was lost, so a crash in between never hides the gap.
bool Outbox::DropOldest() {
  const Segment& old = segments_.front();
  const uint64_t gone = std::max(acked_, dropped_through_);
  if (old.last > gone) {
    const uint64_t dropped = old.last - std::max(gone, old.first - 1);
    lost_ += dropped;
    dropped_through_ = old.last;
    KX_LOG(KX_LOG_ERROR) << "outbox full: " << dropped << " events up to seq " << old.last
                         << " dropped unacknowledged";
  }
  if (!WriteState()) return false;
  RemoveSegment(0);
  return true;
}

bool Outbox::WriteRecords(const std::string& bytes, size_t count) {
  Segment& seg = segments_.back();
  if (!WriteAll(active_fd_, bytes.data(), bytes.size()) || fdatasync(active_fd_) != 0) {
    KX_LOG(KX_LOG_ERROR) << "outbox write " << seg.path << ": " << strerror(errno);
    if (ftruncate(active_fd_, static_cast<off_t>(seg.bytes)) != 0) {
      KX_LOG(KX_LOG_ERROR) << "outbox cut " << seg.path << ": " << strerror(errno);
    }
    return false;
  }
  seg.bytes += bytes.size();
  next_seq_ += count;
  seg.last = next_seq_ - 1;
  return true;
}

std::vector<siteproto::SiteEvent> Outbox::Read(uint64_t from, size_t max_events, size_t max_bytes) {
  std::vector<siteproto::SiteEvent> out;
  from = std::max(from, std::max(acked_, dropped_through_) + 1);
  size_t bytes = 0;
  for (const Segment& seg : segments_) {
    if (seg.last < from || out.size() >= max_events) continue;
    int fd = open(seg.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      KX_LOG(KX_LOG_ERROR) << "outbox read " << seg.path << ": " << strerror(errno);
      continue;
    }
    size_t offset = 0, record = 0;
    if (cursor_.segment_first == seg.first && cursor_.seq <= from) offset = cursor_.offset;
    siteproto::SiteEvent e;
    while (offset < seg.bytes && out.size() < max_events && ReadRecord(fd, offset, &e, &record)) {
      if (e.seq >= from) {
        if (!out.empty() && bytes + record > max_bytes) break;
        bytes += record;
        out.push_back(e);
      }
      offset += record;
      cursor_ = Cursor{seg.first, e.seq + 1, offset};
    }
    close(fd);
    if (!out.empty() && bytes >= max_bytes) break;
  }
  return out;
}

bool Outbox::Acknowledge(uint64_t ack) {
  if (ack <= acked_ || ack >= next_seq_) return false;
  acked_ = ack;
  if (!WriteState()) return true;  // kept in memory; the segments stay
  DropObsolete();
  return true;
}

}  // namespace sitelink
