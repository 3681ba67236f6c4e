// The test peer against the real broker: a guest beside the peer that owns the
// process's client, scripted and late answers, and what a synchronous request
// leaves queued.
#include "bus_peer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "services.h"

namespace {

using testsupport::BusPeer;

class BusPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("bus-peer");
    ASSERT_FALSE(dir_.empty());
    broker_ = std::make_unique<testsupport::Broker>(dir_ + "/bus");
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(owner_.Join({"PEER_NOTE"}));
    ASSERT_TRUE(guest_.Join({"PEER_ASK"}, BusPeer::Client::kShare));
  }
  void TearDown() override {
    guest_.Leave();
    owner_.Leave();
    broker_.reset();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::unique_ptr<testsupport::Broker> broker_;
  BusPeer owner_;
  BusPeer guest_;
};

TEST_F(BusPeerTest, ScriptedAnswersAndResponderDecide) {
  guest_.SetResponder([](const BusPeer::Message& m, std::string* reply) {
    *reply = "responder:" + m.data;
    return m.data != "none";
  });
  struct Case {
    const char* answer;  // scripted answer, or null for none
    const char* data;
    bool ok;
    const char* reply;
  };
  const Case cases[] = {
      {"scripted", "x", true, "scripted"},
      {nullptr, "y", true, "responder:y"},
      {nullptr, "none", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    if (c.answer != nullptr) {
      guest_.Answer("PEER_ASK", c.answer);
    } else {
      guest_.Silence("PEER_ASK");
    }
    const BusPeer::Reply r = owner_.Request("PEER_ASK", c.data, 300);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.data, c.reply);
    const std::optional<BusPeer::Message> asked = guest_.Take("PEER_ASK", 3000, c.data);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, DP_MSG_KIND_REQUEST);
  }
}

TEST_F(BusPeerTest, ARecordedRequestIsAnsweredLater) {
  BusPeer::Reply reply;
  std::thread requester([&] { reply = owner_.Request("PEER_ASK", "later?", 5000); });
  const std::optional<BusPeer::Message> asked = guest_.Take("PEER_ASK", 5000);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(guest_.ReplyTo(asked->id, "now"));
  requester.join();
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.data, "now");
  EXPECT_FALSE(guest_.ReplyTo(asked->id, "again"));  // answered once only
}

TEST_F(BusPeerTest, PollHandsOverWhatARequestLeftQueued) {
  guest_.SetResponder([this](const BusPeer::Message&, std::string* reply) {
    guest_.Send("PEER_NOTE", "before the reply");
    *reply = "done";
    return true;
  });
  ASSERT_TRUE(owner_.Request("PEER_ASK", "", 3000).ok);
  owner_.Poll(0);
  const std::vector<BusPeer::Message> received = owner_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].name, "PEER_NOTE");
  EXPECT_EQ(received[0].data, "before the reply");
  owner_.Drain(0);
  EXPECT_TRUE(owner_.Received().empty());
}

TEST_F(BusPeerTest, AGuestLeavesTheClientToItsOwner) {
  guest_.Leave();
  ASSERT_TRUE(owner_.Send("PEER_NOTE", "still here"));
  std::string data;
  ASSERT_TRUE(owner_.WaitMessage("PEER_NOTE", 3000, &data));
  EXPECT_EQ(data, "still here");
}

}  // namespace
