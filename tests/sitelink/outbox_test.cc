// The outbox on a real directory: order, persistence across reopen, a torn
// or damaged tail, the bound (oldest dropped and reported), acknowledgements
// reclaiming space, and sequence numbers that never go back.
#include "outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services.h"

namespace sitelink {
namespace {

using siteproto::SiteEvent;

SiteEvent Event(int space, int state, const std::string& plate, int64_t t = 1767225600000) {
  SiteEvent e;
  e.space = space;
  e.state = state;
  e.plate = plate;
  e.confidence = 90;
  e.time_ms = t;
  e.picture = "/snap/s" + std::to_string(space) + "_000001.jpg";
  return e;
}

// `n` events alternating over the spaces and states, with distinct times.
std::vector<SiteEvent> Events(size_t n, int64_t t0 = 1767225600000) {
  std::vector<SiteEvent> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(Event(static_cast<int>(i % 3) + 1, static_cast<int>(i % 2),
                        i % 2 ? "\xE4\xBA\xAC"
                                "A1234" +
                                    std::to_string(i % 10)
                              : "",
                        t0 + static_cast<int64_t>(i)));
  }
  return out;
}

std::vector<std::string> SegmentFiles(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind("seg-", 0) == 0) out.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

size_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

size_t DirBytes(const std::string& dir) {
  size_t total = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') total += FileSize(dir + "/" + e->d_name);
  }
  closedir(d);
  return total;
}

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("outbox");
    ASSERT_FALSE(root_.empty());
    dir_ = root_ + "/box";
  }
  void TearDown() override {
    box_.reset();
    if (!HasFailure()) std::filesystem::remove_all(root_);
  }
  // (Re)opens the outbox as a restarted process would.
  Outbox& Reopen(const Outbox::Limits& limits = Outbox::Limits()) {
    box_.reset();
    box_ = std::make_unique<Outbox>();
    std::string why;
    EXPECT_TRUE(box_->Open(dir_, limits, &why)) << why;
    return *box_;
  }
  std::vector<SiteEvent> AppendAll(std::vector<SiteEvent> events) {
    EXPECT_TRUE(box_->Append(&events));
    return events;
  }
  std::vector<SiteEvent> ReadAll(uint64_t from = 1) { return box_->Read(from, 1000000, 1 << 30); }

  std::string root_, dir_;
  std::unique_ptr<Outbox> box_;
};

TEST_F(OutboxTest, NumbersEventsInOrderAndReadsThemBackInBatches) {
  Reopen();
  EXPECT_EQ(box_->next_seq(), 1u);
  const std::vector<SiteEvent> a = AppendAll(Events(3));
  const std::vector<SiteEvent> b = AppendAll(Events(2, 1767225700000));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].seq, 1u);
  EXPECT_EQ(a[2].seq, 3u);
  EXPECT_EQ(b[0].seq, 4u);
  EXPECT_EQ(box_->next_seq(), 6u);
  EXPECT_EQ(box_->held(), 5u);

  std::vector<SiteEvent> all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(ReadAll(), all);
  EXPECT_EQ(ReadAll(4), b);
  // Batches: bounded by count, then by bytes (but never empty).
  const std::vector<SiteEvent> two = box_->Read(2, 2, 1 << 20);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].seq, 2u);
  EXPECT_EQ(two[1].seq, 3u);
  EXPECT_EQ(box_->Read(1, 64, 1).size(), 1u);
  EXPECT_TRUE(box_->Read(6, 64, 1 << 20).empty());
  // Reading on from where the last batch ended, and going back.
  EXPECT_EQ(box_->Read(4, 64, 1 << 20), b);
  EXPECT_EQ(box_->Read(1, 1, 1 << 20)[0], a[0]);
}

TEST_F(OutboxTest, EventsAndCountersSurviveReopening) {
  Reopen();
  const std::vector<SiteEvent> a = AppendAll(Events(7));
  ASSERT_TRUE(box_->Acknowledge(2));
  Reopen();
  EXPECT_EQ(box_->next_seq(), 8u);
  EXPECT_EQ(box_->acked(), 2u);
  EXPECT_EQ(box_->held(), 5u);
  EXPECT_EQ(box_->first_held(), 3u);
  EXPECT_EQ(ReadAll(), std::vector<SiteEvent>(a.begin() + 2, a.end()));
  // The last event of each space: 7 events over spaces 1,2,3,1,2,3,1.
  EXPECT_TRUE(box_->last(1).known);
  EXPECT_EQ(box_->last(1).state, a[6].state);
  EXPECT_EQ(box_->last(1).plate, a[6].plate);
  EXPECT_EQ(box_->last(2).plate, a[4].plate);
  EXPECT_EQ(box_->last(3).state, a[5].state);
  EXPECT_EQ(AppendAll(Events(1))[0].seq, 8u);
}

TEST_F(OutboxTest, ATornOrDamagedTailIsCutAwayOnOpen) {
  struct Case {
    const char* what;
    int cut;               // bytes cut from the file's end (0: none)
    int flip;              // byte from the end to invert (0: none)
    std::string appended;  // bytes added after the last record
    uint64_t kept;         // events left of 5
  };
  const Case cases[] = {
      {"last record cut by one byte", 1, 0, "", 4},
      {"last record cut inside its header", 0, 0, std::string("\x20\x00\x00", 3), 5},
      {"last record cut to its header", -1, 0, "", 4},
      {"a byte of the last record flipped", 0, 1, "", 4},
      {"zeros after the last record", 0, 0, std::string(64, '\0'), 5},
      {"garbage after the last record", 0, 0, "\xff\xff\xff\xff garbage", 5},
      {"a huge length after the last record", 0, 0, std::string("\xff\xff\xff\x7f\0\0\0\0", 8), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    box_.reset();
    ASSERT_NE(access(dir_.c_str(), F_OK), 0);
    Reopen();
    const std::vector<SiteEvent> a = AppendAll(Events(5));
    box_.reset();
    const std::vector<std::string> segs = SegmentFiles(dir_);
    ASSERT_EQ(segs.size(), 1u);
    const std::string& seg = segs[0];
    const size_t size = FileSize(seg);
    std::string bytes = testsupport::ReadFile(seg);
    if (c.cut > 0) bytes.resize(size - static_cast<size_t>(c.cut));
    if (c.cut < 0) bytes.resize(size - (22 + a[4].plate.size() + a[4].picture.size()));
    if (c.flip > 0) bytes[bytes.size() - a[4].picture.size() - 2 - 1] ^= 0x55;
    bytes += c.appended;
    {
      int fd = open(seg.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
    Reopen();
    EXPECT_EQ(box_->next_seq(), c.kept + 1);
    EXPECT_EQ(ReadAll(), std::vector<SiteEvent>(a.begin(), a.begin() + c.kept));
    // The file ends with the last whole record, and appending goes on from it.
    EXPECT_LE(FileSize(seg), size);
    const std::vector<SiteEvent> more = AppendAll(Events(2, 1767225900000));
    EXPECT_EQ(more[0].seq, c.kept + 1);
    Reopen();
    EXPECT_EQ(ReadAll().size(), c.kept + 2);
  }
}

TEST_F(OutboxTest, AnyBytesInItsFilesOpenWithoutACrash) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
  };
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) & 0xff));
  const Case cases[] = {
      {"noise in a segment", "seg-00000000000000000001", noise},
      {"empty segment", "seg-00000000000000000001", ""},
      {"noise as the state", "state", noise},
      {"short state", "state", "SLS1"},
      {"a file of another name", "seg-x", noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    box_.reset();
    mkdir(dir_.c_str(), 0755);
    {
      int fd = open((dir_ + "/" + c.file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      close(fd);
    }
    Reopen();
    EXPECT_TRUE(ReadAll().empty());
    const uint64_t seq = AppendAll(Events(1))[0].seq;
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(box_->next_seq(), 2u);
    EXPECT_EQ(ReadAll().size(), 1u);
  }
}

TEST_F(OutboxTest, AFullOutboxDropsTheOldestAndSaysSo) {
  Outbox::Limits small;
  small.segment_bytes = 1000;
  small.max_segments = 3;
  Reopen(small);
  std::vector<SiteEvent> made;
  for (int round = 0; round < 40; ++round) {
    std::vector<SiteEvent> e = AppendAll(Events(3, 1767225600000 + round * 10));
    made.insert(made.end(), e.begin(), e.end());
    EXPECT_LE(DirBytes(dir_), small.segment_bytes * small.max_segments + 200);
    EXPECT_LE(box_->segment_count(), small.max_segments);
  }
  ASSERT_EQ(made.size(), 120u);
  EXPECT_EQ(made.back().seq, 120u);
  const uint64_t dropped = box_->dropped_through();
  ASSERT_GT(dropped, 0u);
  EXPECT_EQ(box_->lost(), dropped);  // nothing was acknowledged
  EXPECT_EQ(box_->held(), 120u - dropped);
  EXPECT_EQ(box_->first_held(), dropped + 1);
  // What is held is exactly the newest events, contiguous, in order.
  const std::vector<SiteEvent> held = ReadAll();
  ASSERT_EQ(held.size(), box_->held());
  EXPECT_EQ(held, std::vector<SiteEvent>(made.begin() + static_cast<long>(dropped), made.end()));

  // Acknowledged events are not counted as lost when their segment goes.
  ASSERT_TRUE(box_->Acknowledge(110));
  const uint64_t lost = box_->lost();
  for (int round = 0; round < 12; ++round) AppendAll(Events(3));
  EXPECT_EQ(box_->lost(),
            lost + (box_->dropped_through() > 110 ? box_->dropped_through() - 110 : 0));
  const uint64_t dropped_now = box_->dropped_through();
  Reopen(small);
  EXPECT_EQ(box_->dropped_through(), dropped_now);
  EXPECT_EQ(box_->lost(), lost + (dropped_now > 110 ? dropped_now - 110 : 0));
  EXPECT_EQ(box_->next_seq(), 157u);
}

TEST_F(OutboxTest, ASmallerBoundAfterARestartIsKeptAtOnce) {
  Outbox::Limits wide;
  wide.segment_bytes = 1000;
  wide.max_segments = 8;
  Reopen(wide);
  AppendAll(Events(100));
  ASSERT_GE(box_->segment_count(), 5u);
  Outbox::Limits narrow = wide;
  narrow.max_segments = 2;
  Reopen(narrow);
  EXPECT_LE(box_->segment_count(), 2u);
  AppendAll(Events(1));
  EXPECT_LE(box_->segment_count(), 2u);
  EXPECT_EQ(SegmentFiles(dir_).size(), box_->segment_count());
  EXPECT_EQ(box_->lost(), box_->dropped_through());
  EXPECT_EQ(ReadAll().front().seq, box_->dropped_through() + 1);
  EXPECT_EQ(ReadAll().back().seq, 101u);
}

TEST_F(OutboxTest, AcknowledgementsReclaimSpaceAndNeverGoBack) {
  Outbox::Limits small;
  small.segment_bytes = 1000;
  small.max_segments = 8;
  Reopen(small);
  AppendAll(Events(40));
  const size_t segments = box_->segment_count();
  ASSERT_GE(segments, 3u);
  ASSERT_TRUE(box_->Acknowledge(25));
  EXPECT_LT(box_->segment_count(), segments);
  EXPECT_EQ(SegmentFiles(dir_).size(), box_->segment_count());
  EXPECT_EQ(ReadAll().front().seq, 26u);
  EXPECT_FALSE(box_->Acknowledge(25));  // not above the last
  EXPECT_FALSE(box_->Acknowledge(10));
  EXPECT_FALSE(box_->Acknowledge(41));  // above every seq made
  EXPECT_EQ(box_->acked(), 25u);
  ASSERT_TRUE(box_->Acknowledge(40));
  EXPECT_EQ(box_->held(), 0u);
  EXPECT_TRUE(SegmentFiles(dir_).empty());
  EXPECT_TRUE(ReadAll().empty());
}

TEST_F(OutboxTest, SequenceKeepsGrowingAfterEverythingWasAcknowledged) {
  Reopen();
  std::vector<SiteEvent> a = AppendAll(Events(5));
  ASSERT_TRUE(box_->Acknowledge(5));
  EXPECT_TRUE(SegmentFiles(dir_).empty());
  for (int restart = 0; restart < 3; ++restart) {
    SCOPED_TRACE(restart);
    Reopen();
    EXPECT_EQ(box_->next_seq(), 6u + restart);
    EXPECT_EQ(box_->held(), 0u);
    // The last event of each space is still known with no event held.
    EXPECT_TRUE(box_->last(2).known);
    EXPECT_EQ(box_->last(2).plate, a[4].plate);
    std::vector<SiteEvent> e = AppendAll(Events(1));
    EXPECT_EQ(e[0].seq, 6u + restart);
    ASSERT_TRUE(box_->Acknowledge(e[0].seq));
  }
}

}  // namespace
}  // namespace sitelink
