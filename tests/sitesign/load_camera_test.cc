// A virtual camera of the load generator: sequence numbers, held events,
// batches, acknowledgements, resend requests and reconnects.
#include "load_camera.h"

#include <gtest/gtest.h>

#include <vector>

namespace siteload {
namespace {

std::vector<uint64_t> Seqs(const siteproto::EventBatch& b) {
  std::vector<uint64_t> out;
  for (const siteproto::SiteEvent& e : b.events) out.push_back(e.seq);
  return out;
}

siteproto::Ack Ack(uint64_t ack, uint64_t resend_from = 0) {
  siteproto::Ack a;
  a.ack = ack;
  a.resend_from = resend_from;
  return a;
}

TEST(LoadCameraTest, EventsNumberFromOneAndBatchesKeepTheirOrderAndLimit) {
  LoadCamera c("CAM1");
  for (int i = 0; i < 70; ++i) c.MakeEvent(1000 + i);
  EXPECT_EQ(c.last_seq(), 70u);
  const siteproto::EventBatch first = c.TakeBatch(1);
  EXPECT_EQ(first.camera, "CAM1");
  ASSERT_EQ(first.events.size(), siteproto::kMaxBatchEvents);
  EXPECT_EQ(first.events.front().seq, 1u);
  EXPECT_EQ(first.events.back().seq, 64u);
  EXPECT_EQ(Seqs(c.TakeBatch(2)), (std::vector<uint64_t>{65, 66, 67, 68, 69, 70}));
  EXPECT_FALSE(c.HasUnsent());
  EXPECT_TRUE(c.TakeBatch(3).events.empty());
  // Every event is one the site's decoder takes.
  std::string why;
  siteproto::EventBatch back;
  const std::string text = siteproto::EncodeBatch(first);
  EXPECT_TRUE(siteproto::DecodeBatch(text.data(), text.size(), &back, &why)) << why;
}

TEST(LoadCameraTest, AnAckForgetsWhatItCoversAndMeasuresFromTheFirstPublication) {
  LoadCamera c("CAM1");
  for (int i = 0; i < 5; ++i) c.MakeEvent(0);
  c.TakeBatch(100);
  std::vector<int64_t> lat;
  EXPECT_EQ(c.OnAck(Ack(3), 350, &lat), 3u);
  EXPECT_EQ(lat, (std::vector<int64_t>{250, 250, 250}));
  EXPECT_EQ(c.held(), 2u);
  EXPECT_EQ(c.acked(), 3u);
  // An older acknowledgement changes nothing.
  EXPECT_EQ(c.OnAck(Ack(2), 400, &lat), 0u);
  EXPECT_EQ(c.held(), 2u);
  // More than was ever made: only what exists is forgotten.
  EXPECT_EQ(c.OnAck(Ack(99), 500, &lat), 2u);
  EXPECT_EQ(c.held(), 0u);
  EXPECT_EQ(c.acked(), 5u);
  c.MakeEvent(0);
  EXPECT_EQ(Seqs(c.TakeBatch(600)), (std::vector<uint64_t>{6}));
}

TEST(LoadCameraTest, AResendRequestPublishesAgainFromItsNumber) {
  LoadCamera c("CAM1");
  for (int i = 0; i < 6; ++i) c.MakeEvent(0);
  c.TakeBatch(10);
  std::vector<int64_t> lat;
  c.OnAck(Ack(2, 4), 20, &lat);
  EXPECT_EQ(Seqs(c.TakeBatch(30)), (std::vector<uint64_t>{4, 5, 6}));
  EXPECT_EQ(c.resent(), 3u);
  // The latency still counts from the first publication.
  lat.clear();
  c.OnAck(Ack(6), 50, &lat);
  EXPECT_EQ(lat, (std::vector<int64_t>{40, 40, 40, 40}));
}

TEST(LoadCameraTest, AfterAReconnectEverythingHeldGoesAgain) {
  LoadCamera c("CAM1");
  for (int i = 0; i < 3; ++i) c.MakeEvent(0);
  c.TakeBatch(10);
  std::vector<int64_t> lat;
  c.OnAck(Ack(1), 20, &lat);
  c.MakeEvent(0);
  c.ResendAll();
  EXPECT_EQ(Seqs(c.TakeBatch(30)), (std::vector<uint64_t>{2, 3, 4}));
  EXPECT_EQ(c.resent(), 2u);
}

}  // namespace
}  // namespace siteload
