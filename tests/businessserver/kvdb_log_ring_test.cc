// The ring of the controlled-device log, as pure document logic.
#include <gtest/gtest.h>

#include "kvdb_log.h"
#include "log_ring_cases.h"

namespace businessserver {
namespace {

Json::Value Record(int n) {
  Json::Value r;
  r["log_ip"] = "10.0.0." + std::to_string(n);
  r["frame_status"] = n;
  r["log_msg"] = "external_control";
  return r;
}

// The frame_status of each record in slot order.
std::vector<int> Slots(const Json::Value& doc) {
  std::vector<int> out;
  for (const Json::Value& r : doc["logs"]) out.push_back(r["frame_status"].asInt());
  return out;
}

TEST(KvdbLogRing, FillsEightSlotsThenOverwritesTheOldest) {
  for (const testsupport::RingFillCase& c : testsupport::RingFillCases()) {
    SCOPED_TRACE(c.records);
    Json::Value doc;  // nothing stored yet: the first record creates the document
    for (int i = 1; i <= c.records; ++i) KvdbLog::InsertRecord(&doc, Record(i));
    EXPECT_EQ(doc["log_index"].asInt(), c.index);
    EXPECT_EQ(Slots(doc), c.slots);
  }
}

TEST(KvdbLogRing, StartsFromTheDefaultDocument) {
  Json::Value doc;
  doc["log_index"] = 0;
  KvdbLog::InsertRecord(&doc, Record(5));
  EXPECT_EQ(doc["log_index"].asInt(), 1);
  EXPECT_EQ(Slots(doc), std::vector<int>{5});
  EXPECT_EQ(doc["logs"][0], Record(5));
}

TEST(KvdbLogRing, IndexOutsideTheRingIsCorrectedAndNeverGrowsIt) {
  for (const testsupport::LogIndexCase& c : testsupport::LogIndexOutsideTheRingCases()) {
    SCOPED_TRACE(c.what);
    Json::Value doc;
    for (int i = 1; i <= c.existing; ++i) doc["logs"].append(Record(i));
    doc["log_index"] = c.index;
    KvdbLog::InsertRecord(&doc, Record(100));
    EXPECT_EQ(doc["logs"][c.slot], Record(100));
    EXPECT_EQ(doc["logs"].size(), c.size);
    EXPECT_EQ(doc["log_index"].asInt(), 1);
    for (int i = 1; i < 20; ++i) {
      KvdbLog::InsertRecord(&doc, Record(100 + i));
      EXPECT_LE(doc["logs"].size(), std::max(8u, static_cast<unsigned>(c.existing)));
      EXPECT_GE(doc["log_index"].asInt(), 0);
      EXPECT_LE(doc["log_index"].asInt(), 7);
    }
    // The corrected index starts the overwriting at slot 0 of a full ring.
    if (c.existing >= 8) {
      EXPECT_EQ(doc["logs"][0]["frame_status"].asInt(), 116);
    }
  }
}

}  // namespace
}  // namespace businessserver
