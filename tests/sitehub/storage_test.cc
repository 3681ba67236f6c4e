// The storage behaviours, one table of tests run against a real SQLite file
// and a real PostgreSQL server started by the test.
#include "storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "pg_server.h"
#include "services.h"
#include "site_protocol.h"
#include "temp_dir.h"

namespace sitehub {
namespace {

sitehubtest::PgServer* g_pg = nullptr;
int g_db_count = 0;

// Stops the shared PostgreSQL server after the last test.
class PgEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_pg;
    g_pg = nullptr;
  }
};
::testing::Environment* const g_pg_env = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

EventRow Ev(const std::string& cam, uint64_t seq, int space, int state, const std::string& plate,
            int64_t t) {
  EventRow e;
  e.camera = cam;
  e.seq = seq;
  e.space = space;
  e.zone = "Z1";
  e.state = state;
  e.plate = plate;
  e.plate_key = siteproto::PlateKey(plate);
  e.confidence = 90;
  e.time_ms = t;
  e.picture = "/snap/" + std::to_string(seq) + ".jpg";
  e.received_ms = t + 5;
  return e;
}

CameraBatch Batch(const std::string& cam, std::vector<EventRow> events, uint64_t dropped = 0) {
  CameraBatch b;
  b.camera = cam;
  b.dropped_through = dropped;
  b.events = std::move(events);
  return b;
}

class StorageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      if (!sitehubtest::PgServer::Installed())
        GTEST_SKIP() << "PostgreSQL 15 server programs not installed (/usr/lib/postgresql/15/bin)";
      if (!g_pg) {
        g_pg = new sitehubtest::PgServer();
        std::string why;
        ASSERT_TRUE(g_pg->Start(&why)) << why;
      }
      std::string db = "t" + std::to_string(++g_db_count), why;
      ASSERT_TRUE(g_pg->CreateDatabase(db, &why)) << why;
      url_ = g_pg->Url(db);
    } else {
      tmp_ = std::make_unique<sitehubtest::TempDir>("sitehub-storage");
      dir_ = tmp_->path();
      url_ = "sqlite:" + dir_ + "/site.db";
    }
    store_ = Open();
  }
  void TearDown() override { store_.reset(); }
  std::unique_ptr<Storage> Open() {
    std::string why;
    std::unique_ptr<Storage> s = MakeStorage(url_, &why);
    EXPECT_TRUE(s) << why;
    if (s) {
      EXPECT_TRUE(s->Open()) << s->error();
    }
    return s;
  }
  WriteOutcome WriteOne(const CameraBatch& b, Storage* s = nullptr) {
    std::vector<WriteOutcome> out;
    Storage* st = s ? s : store_.get();
    EXPECT_TRUE(st->Write({b}, &out)) << st->error();
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? WriteOutcome() : out[0];
  }
  CameraRow Cam(const std::string& id) {
    CameraRow row;
    bool found = false;
    EXPECT_TRUE(store_->Camera(id, &row, &found)) << store_->error();
    EXPECT_TRUE(found);
    return row;
  }

  std::unique_ptr<sitehubtest::TempDir> tmp_;
  std::string dir_, url_;
  std::unique_ptr<Storage> store_;
};

TEST_P(StorageTest, StoresEventsAndAcknowledgesTheContiguousRun) {
  WriteOutcome o =
      WriteOne(Batch("C1", {Ev("C1", 1, 1, 1, "A1", 1000), Ev("C1", 2, 2, 1, "B2", 1001),
                            Ev("C1", 3, 1, 0, "", 1002)}));
  EXPECT_EQ(o.camera, "C1");
  EXPECT_EQ(o.acked, 3u);
  EXPECT_EQ(o.max_seq, 3u);
  EXPECT_EQ(o.duplicates, 0);
  EXPECT_EQ(store_->EventCount(), 3);
  CameraRow c = Cam("C1");
  EXPECT_EQ(c.acked, 3u);
  EXPECT_EQ(c.last_event_ms, 1002);
  EXPECT_EQ(c.lost, 0);
  std::vector<SpaceRow> spaces;
  ASSERT_TRUE(store_->SpacesOfZone("Z1", &spaces));
  ASSERT_EQ(spaces.size(), 2u);
  EXPECT_EQ(spaces[0].space, 1);
  EXPECT_EQ(spaces[0].state, 0);
  EXPECT_EQ(spaces[0].seq, 3u);
  EXPECT_EQ(spaces[0].since_ms, 1002);
  EXPECT_EQ(spaces[1].plate, "B2");
  EXPECT_GT(store_->DatabaseBytes(), 0);
}

TEST_P(StorageTest, AReSentEventOverwritesAndCountsOnce) {
  WriteOne(Batch("C1", {Ev("C1", 1, 1, 1, "A1", 1000), Ev("C1", 2, 1, 0, "", 1001)}));
  EventRow changed = Ev("C1", 2, 1, 0, "", 1001);
  changed.picture = "/snap/again.jpg";
  WriteOutcome o = WriteOne(Batch("C1", {Ev("C1", 1, 1, 1, "A1", 1000), changed}));
  EXPECT_EQ(o.duplicates, 2);
  EXPECT_EQ(o.acked, 2u);
  EXPECT_EQ(store_->EventCount(), 2);
  // The same sequence twice in one write is one event too.
  o = WriteOne(Batch("C1", {Ev("C1", 3, 1, 1, "X", 1002), Ev("C1", 3, 1, 1, "X", 1002)}));
  EXPECT_EQ(o.duplicates, 0);
  EXPECT_EQ(store_->EventCount(), 3);
  std::vector<EventRow> found;
  ASSERT_TRUE(store_->ZoneEvents("Z1", 0, 5000, &found));
  ASSERT_EQ(found.size(), 3u);
}

TEST_P(StorageTest, OutOfOrderEventsCloseTheGapAndAnOldOneNeverMovesTheSpaceBack) {
  WriteOutcome o = WriteOne(Batch("C1", {Ev("C1", 3, 1, 1, "NEW", 3000)}));
  EXPECT_EQ(o.acked, 0u);
  EXPECT_EQ(o.max_seq, 3u);  // a gap: 1 and 2 missing
  o = WriteOne(Batch("C1", {Ev("C1", 1, 1, 0, "", 1000), Ev("C1", 2, 1, 1, "OLD", 2000)}));
  EXPECT_EQ(o.out_of_order, 2);
  EXPECT_EQ(o.acked, 3u);
  SpaceRow sp;
  bool found = false;
  ASSERT_TRUE(store_->Space("C1", 1, &sp, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(sp.plate, "NEW");
  EXPECT_EQ(sp.seq, 3u);
}

TEST_P(StorageTest, DroppedEventsAreCountedLostAndTheAckPassesThem) {
  WriteOne(Batch("C1", {Ev("C1", 1, 1, 1, "A", 1000), Ev("C1", 2, 1, 0, "", 1001)}));
  // 3..5 dropped by the camera, 4 arrived nevertheless earlier? No: 4 arrives now.
  WriteOutcome o = WriteOne(Batch(
      "C1",
      {Ev("C1", 4, 1, 1, "B", 1004), Ev("C1", 6, 1, 0, "", 1006), Ev("C1", 7, 1, 1, "C", 1007)},
      5));
  EXPECT_EQ(o.newly_lost, 2);  // 3 and 5
  EXPECT_EQ(o.acked, 7u);
  EXPECT_EQ(Cam("C1").lost, 2);
  // A later batch repeating the same dropped_through loses nothing more.
  o = WriteOne(Batch("C1", {Ev("C1", 8, 1, 0, "", 1008)}, 5));
  EXPECT_EQ(o.newly_lost, 0);
  EXPECT_EQ(o.acked, 8u);
  EXPECT_EQ(Cam("C1").lost, 2);
}

TEST_P(StorageTest, FindsPartialPlatesThroughTheLookAlikeKeyNewestFirst) {
  const std::vector<std::pair<std::string, int64_t>> plates = {
      {"京A8O1S5", 5000}, {"京AB0I55", 6000}, {"沪C12345", 7000}, {"ZZ9999", 8000}, {"", 9000}};
  std::vector<EventRow> events;
  uint64_t seq = 0;
  for (const auto& p : plates) events.push_back(Ev("C1", ++seq, 1, 1, p.first, p.second));
  WriteOne(Batch("C1", events));
  struct Case {
    std::string query;
    std::vector<uint64_t> seqs;  // expected, newest first
  };
  const Case cases[] = {
      {"A8015", {2, 1}},  // both fold to A80155 / A80I55 -> A80155
      {"ab0i", {2, 1}},  {"8O1", {2, 1}}, {"c123", {3}}, {"22", {4}},
      {"zz99", {4}},     {"京A", {2, 1}}, {"Q", {}},     {"12345", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<EventRow> found;
    ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey(c.query), 20, &found)) << store_->error();
    std::vector<uint64_t> seqs;
    for (const EventRow& e : found) seqs.push_back(e.seq);
    EXPECT_EQ(seqs, c.seqs);
  }
  std::vector<EventRow> one;
  ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey("A8"), 1, &one));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].seq, 2u);
  EXPECT_EQ(one[0].picture, "/snap/2.jpg");
}

TEST_P(StorageTest, RetentionDeletesInBatchesAndTheIndexFollows) {
  std::vector<EventRow> events;
  for (uint64_t s = 1; s <= 13; ++s)
    events.push_back(Ev("C1", s, 1, s % 2 ? 1 : 0, s % 2 ? "P" + std::to_string(100 + s) : "",
                        s <= 10 ? 1000 + s : 90000 + s));
  WriteOne(Batch("C1", events));
  std::vector<int64_t> deleted;
  for (;;) {
    int64_t n = store_->DeleteOlderThan(50000, 4);
    ASSERT_GE(n, 0) << store_->error();
    deleted.push_back(n);
    if (n == 0) break;
  }
  EXPECT_EQ(deleted, (std::vector<int64_t>{4, 4, 2, 0}));
  EXPECT_EQ(store_->EventCount(), 3);
  std::vector<EventRow> found;
  ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey("P10"), 20, &found));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey("P11"), 20, &found));
  ASSERT_EQ(found.size(), 2u);  // P111, P113
  EXPECT_EQ(found[0].seq, 13u);
}

TEST_P(StorageTest, KeepsStatusesAndTheLastStateBeforeATime) {
  siteproto::CameraStatus st;
  st.online = true;
  st.addr = "10.77.0.1";
  st.next_seq = 5;
  st.held = 4;
  ASSERT_TRUE(store_->SetStatus("C1", st, 1234)) << store_->error();
  ASSERT_TRUE(store_->SetStatus("C1", siteproto::CameraStatus(), 2345));
  CameraRow c = Cam("C1");
  EXPECT_FALSE(c.online);
  EXPECT_EQ(c.addr, "10.77.0.1");
  EXPECT_EQ(c.held, 4);
  EXPECT_EQ(c.next_seq, 5u);
  WriteOne(Batch("C1", {Ev("C1", 1, 2, 1, "A", 1000), Ev("C1", 2, 2, 0, "", 2000)}));
  int state = -1;
  bool found = false;
  ASSERT_TRUE(store_->StateBefore("C1", 2, 1000, &state, &found));
  EXPECT_FALSE(found);
  ASSERT_TRUE(store_->StateBefore("C1", 2, 1500, &state, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(state, 1);
  ASSERT_TRUE(store_->StateBefore("C1", 2, 2001, &state, &found));
  EXPECT_EQ(state, 0);
  std::vector<CameraRow> cams;
  ASSERT_TRUE(store_->Cameras(&cams));
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].acked, 2u);
}

TEST_P(StorageTest, BulkLoadsHistoryAndListsSequences) {
  WriteOne(Batch("C1", {Ev("C1", 2, 1, 1, "KEEP", 500)}));
  std::vector<EventRow> events;
  for (uint64_t s = 1; s <= 50; ++s)
    if (s != 7) events.push_back(Ev("C1", s, 1, 1, "B\t" + std::to_string(s) + "\\x", 1000 + s));
  ASSERT_TRUE(store_->BulkInsert(events)) << store_->error();
  ASSERT_TRUE(store_->Optimize()) << store_->error();
  EXPECT_EQ(store_->EventCount(), 49);
  std::vector<uint64_t> seqs;
  ASSERT_TRUE(store_->Sequences("C1", 5, 3, &seqs));
  EXPECT_EQ(seqs, (std::vector<uint64_t>{6, 8, 9}));
  std::vector<EventRow> found;
  ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey("KEEP"), 20, &found));
  ASSERT_EQ(found.size(), 1u);  // the stored event stays as it was
  ASSERT_TRUE(store_->FindPlate(siteproto::PlateKey("B\t50"), 20, &found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].plate, "B\t50\\x");
}

// Two connections (two sitehub instances) writing interleaved batches of one
// camera at once: every event is stored once and the ack reaches the end.
TEST_P(StorageTest, TwoWritersShareACameraSafely) {
  std::unique_ptr<Storage> other = Open();
  ASSERT_TRUE(other);
  constexpr int kBatches = 40, kPer = 5;
  auto writer = [&](Storage* s, int parity) {
    for (int b = parity; b < kBatches; b += 2) {
      std::vector<EventRow> evs;
      for (int i = 1; i <= kPer; ++i) {
        uint64_t seq = static_cast<uint64_t>(b * kPer + i);
        evs.push_back(Ev("C1", seq, 1 + static_cast<int>(seq % 3), 1, "", 1000 + seq));
      }
      std::vector<WriteOutcome> out;
      EXPECT_TRUE(s->Write({Batch("C1", evs)}, &out)) << s->error();
    }
  };
  std::thread a(writer, store_.get(), 0);
  std::thread b(writer, other.get(), 1);
  a.join();
  b.join();
  EXPECT_EQ(store_->EventCount(), kBatches * kPer);
  EXPECT_EQ(Cam("C1").acked, static_cast<uint64_t>(kBatches * kPer));
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(MakeStorageTest, RefusesAnUnknownUrl) {
  std::string why;
  EXPECT_EQ(MakeStorage("mysql://x", &why), nullptr);
  EXPECT_NE(why.find("sqlite:"), std::string::npos);
  EXPECT_EQ(MakeStorage("sqlite:", &why), nullptr);
}

}  // namespace
}  // namespace sitehub
