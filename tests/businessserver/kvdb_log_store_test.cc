// The controlled-device log against a real redis-server on 127.0.0.1:5299.
#include <gtest/gtest.h>

#include "kvdb.h"
#include "kvdb_log.h"
#include "kvdb_store.h"
#include "log_ring_cases.h"
#include "services.h"

namespace businessserver {
namespace {

const std::string kKey = "device_controled_log_value";

class KvdbLogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("kvdblog");
    store_ = std::make_unique<testsupport::Store>(dir_);
    ASSERT_TRUE(store_->Start());
    ASSERT_EQ(Kvdb_Start("127.0.0.1", 5299), 0);
  }
  void TearDown() override {
    Kvdb_Stop();
    store_.reset();
  }

  static std::string Stored(const std::string& key) {
    std::string v;
    Kvdb_GetKey(
        key.data(), static_cast<int>(key.size()),
        [](const char*, int, const char* value, int len, void* user) {
          static_cast<std::string*>(user)->assign(value, static_cast<size_t>(len));
        },
        &v);
    return v;
  }
  static void Put(const std::string& value) {
    ASSERT_EQ(Kvdb_SetKey(kKey.data(), static_cast<int>(kKey.size()), value.data(),
                          static_cast<int>(value.size())),
              0);
  }
  static Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, nullptr)) << text;
    return v;
  }
  static Json::Value Record(int n) {
    Json::Value r;
    r["log_ip"] = "192.168.1." + std::to_string(n);
    r["frame_status"] = n % 4;
    r["log_msg"] = "external_control";
    r["log_time"] = "2024-01-02 03:04:05";
    return r;
  }

  std::string dir_;
  std::unique_ptr<testsupport::Store> store_;
  platform::KvdbStore kvdb_;
};

TEST_F(KvdbLogStoreTest, FirstRecordOnAnEmptyStoreIsWrittenThrough) {
  KvdbLog log(kvdb_);
  log.Start(kKey);
  EXPECT_TRUE(log.QuaryKvdbLog().isNull());
  EXPECT_EQ(Stored(kKey), "");
  EXPECT_EQ(log.AddKvdbLog(Record(1)), 0);
  Json::Value want;
  want["log_index"] = 1;
  want["logs"].append(Record(1));
  EXPECT_EQ(log.QuaryKvdbLog(), want);
  const std::string text = Stored(kKey);
  EXPECT_EQ(Parse(text), want);
  EXPECT_EQ(text.substr(0, 19), "{\n   \"log_index\" : ");  // the styled form
  // The key is stored without its terminating NUL.
  EXPECT_EQ(Stored(std::string(kKey.c_str(), kKey.size() + 1)), "");
}

TEST_F(KvdbLogStoreTest, StoredTextThatIsNotJsonIsReplacedByTheDefault) {
  Put("{\"log_index\": 3, \"logs\": [");
  KvdbLog log(kvdb_);
  log.Start(kKey);
  EXPECT_EQ(Stored(kKey), "\t{\t\t\"log_index\" : 0\t}");
  EXPECT_EQ(Stored(kKey).size(), 21u);
  Json::Value want;
  want["log_index"] = 0;
  EXPECT_EQ(log.QuaryKvdbLog(), want);
}

TEST_F(KvdbLogStoreTest, RingSurvivesAReloadAcrossNineRecords) {
  {
    KvdbLog log(kvdb_);
    log.Start(kKey);
    for (int i = 1; i <= 9; ++i) log.AddKvdbLog(Record(i));
  }
  KvdbLog again(kvdb_);
  again.Start(kKey);
  const Json::Value& doc = again.QuaryKvdbLog();
  EXPECT_EQ(doc["log_index"].asInt(), 1);
  ASSERT_EQ(doc["logs"].size(), 8u);
  EXPECT_EQ(doc["logs"][0], Record(9));
  for (int slot = 1; slot < 8; ++slot) EXPECT_EQ(doc["logs"][slot], Record(slot + 1));
  again.AddKvdbLog(Record(10));
  EXPECT_EQ(Parse(Stored(kKey))["logs"][1], Record(10));
  EXPECT_EQ(Parse(Stored(kKey))["log_index"].asInt(), 2);
}

TEST_F(KvdbLogStoreTest, RingFillsEightSlotsThenOverwritesTheOldest) {
  KvdbLog log(kvdb_);
  log.Start(kKey);
  int added = 0;
  for (const testsupport::RingFillCase& c : testsupport::RingFillCases()) {
    SCOPED_TRACE(c.records);
    while (added < c.records) EXPECT_EQ(log.AddKvdbLog(Record(++added)), 0);
    Json::Value want;
    want["log_index"] = c.index;
    for (int n : c.slots) want["logs"].append(Record(n));
    EXPECT_EQ(log.QuaryKvdbLog(), want);
    EXPECT_EQ(Parse(Stored(kKey)), want);
  }
}

TEST_F(KvdbLogStoreTest, StoredIndexOutsideTheRingDoesNotGrowIt) {
  for (const testsupport::LogIndexCase& c : testsupport::LogIndexOutsideTheRingCases()) {
    SCOPED_TRACE(c.what);
    Json::Value doc;
    for (int i = 1; i <= c.existing; ++i) doc["logs"].append(Record(i));
    doc["log_index"] = c.index;
    Put(doc.toStyledString());
    KvdbLog log(kvdb_);
    log.Start(kKey);
    log.AddKvdbLog(Record(20));
    const Json::Value stored = Parse(Stored(kKey));
    EXPECT_EQ(stored["logs"].size(), c.size);
    EXPECT_EQ(stored["logs"][c.slot], Record(20));
    EXPECT_EQ(stored["log_index"].asInt(), 1);
  }
}

TEST_F(KvdbLogStoreTest, FailedWriteKeepsTheRecordInMemory) {
  KvdbLog log(kvdb_);
  log.Start(kKey);
  store_->Stop();
  EXPECT_EQ(log.AddKvdbLog(Record(1)), 1);
  EXPECT_EQ(log.QuaryKvdbLog()["logs"].size(), 1u);
}

TEST_F(KvdbLogStoreTest, StoredHistoryOutlivesAStartWithoutTheStore) {
  Json::Value doc;
  for (int i = 1; i <= 3; ++i) doc["logs"].append(Record(i));
  doc["log_index"] = 3;
  Put(doc.toStyledString());
  store_->Stop();
  KvdbLog log(kvdb_);
  log.Start(kKey);
  EXPECT_EQ(log.AddKvdbLog(Record(4)), 1);
  ASSERT_TRUE(store_->Start());
  // Once the store answers, the records of the outage join the stored ones.
  EXPECT_EQ(log.AddKvdbLog(Record(5)), 0);
  Json::Value want;
  for (int i = 1; i <= 5; ++i) want["logs"].append(Record(i));
  want["log_index"] = 5;
  EXPECT_EQ(Parse(Stored(kKey)), want);
  EXPECT_EQ(log.QuaryKvdbLog(), want);
}

}  // namespace
}  // namespace businessserver
