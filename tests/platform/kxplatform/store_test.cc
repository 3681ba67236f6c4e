// The store client against a real redis-server on 127.0.0.1:5299.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>


#include "kvdb.h"
#include "kvdb_client.h"
#include "services.h"

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("store");
    store_ = std::make_unique<testsupport::Store>(dir_);
    ASSERT_TRUE(store_->Start());
    ASSERT_TRUE(client_.InitKvdbClient("127.0.0.1", 5299));
  }
  void TearDown() override {
    client_.UinitKvdbClient();
    store_.reset();
  }
  std::string dir_;
  std::unique_ptr<testsupport::Store> store_;
  dkvdb::KvdbClient client_;
};

TEST_F(StoreTest, KeyLengthIsPartOfTheKey) {
  const char key[] = "bus_dev_pos_value";  // 18 bytes with its NUL
  ASSERT_TRUE(client_.SetKey(key, 18, "{\"pos\":1}", 9));
  std::string v;
  EXPECT_FALSE(client_.GetKey(key, 17, &v, true));
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(client_.GetKey(key, 18, &v, true));
  EXPECT_EQ(v, "{\"pos\":1}");
  // Stored without the NUL, the other length finds it and the first does not change.
  ASSERT_TRUE(client_.SetKey(std::string("bus_dev_pos_value"), "x", 1));
  std::string a, b;
  EXPECT_TRUE(client_.GetKey(std::string("bus_dev_pos_value"), &a, false));
  EXPECT_TRUE(client_.GetKey(key, 18, &b, false));
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "{\"pos\":1}");
}

TEST_F(StoreTest, ValuesAreBinarySafeAndAppendedToTheCallersString) {
  std::string bin("a\0b\r\n\xff\x00z", 8);
  ASSERT_TRUE(client_.SetKey(std::string("bin"), bin.data(), bin.size()));
  std::string v = "pre";
  ASSERT_TRUE(client_.GetKey(std::string("bin"), &v, true));
  EXPECT_EQ(v, "pre" + bin);
  std::string empty;
  ASSERT_TRUE(client_.SetKey(std::string("empty"), "", 0));
  EXPECT_TRUE(client_.GetKey(std::string("empty"), &empty, true));  // exists, empty value
  EXPECT_EQ(empty, "");
}

// A value callback may use the store itself (no lock is held while it runs).
TEST_F(StoreTest, CallbackMayWriteToTheStore) {
  ASSERT_EQ(Kvdb_SetKey("src", 3, "v1", 2), 0);
  auto copy = [](const char*, int, const char* value, int len, void*) {
    Kvdb_SetKey("dst", 3, value, len);
  };
  EXPECT_GT(Kvdb_GetKeyAbsolutely("src", 3, copy, nullptr), 0);
  std::string v;
  EXPECT_TRUE(client_.GetKey(std::string("dst"), &v, true));
  EXPECT_EQ(v, "v1");
}

TEST_F(StoreTest, DeleteAndMissingKeys) {
  std::string v;
  EXPECT_FALSE(client_.GetKey(std::string("nope"), &v, true));
  ASSERT_TRUE(client_.SetKey(std::string("k"), "1", 1));
  EXPECT_TRUE(client_.DeleteKey("k", 1));
  EXPECT_FALSE(client_.GetKey(std::string("k"), &v, true));
  EXPECT_TRUE(client_.DeleteKey("k", 1));  // deleting a missing key is not a failure
}

TEST_F(StoreTest, ValueSurvivesARestartOfTheStore) {
  ASSERT_TRUE(client_.SetKey(std::string("durable"), "{\"a\":1}", 7));
  store_->Stop();
  std::string v;
  EXPECT_FALSE(client_.GetKey(std::string("durable"), &v, false));  // store down: failure
  ASSERT_TRUE(store_->Start());
  // The plain read reconnects over the broken connection; the value is back.
  EXPECT_TRUE(client_.GetKey(std::string("durable"), &v, true));
  EXPECT_EQ(v, "{\"a\":1}");
}

TEST_F(StoreTest, BackupAndRestoreReplaceTheWholeKeySet) {
  ASSERT_TRUE(client_.SetKey(std::string("a"), "1", 1));
  ASSERT_TRUE(client_.SetKey(std::string("b"), "2", 1));
  ASSERT_TRUE(client_.BackupDatabase());
  ASSERT_TRUE(client_.SetKey(std::string("a"), "changed", 7));
  ASSERT_TRUE(client_.SetKey(std::string("c"), "new", 3));
  ASSERT_TRUE(client_.DeleteKey("b", 1));
  ASSERT_TRUE(client_.RestoreDatabase());
  std::string a, b, c;
  EXPECT_TRUE(client_.GetKey(std::string("a"), &a, true));
  EXPECT_TRUE(client_.GetKey(std::string("b"), &b, true));
  EXPECT_FALSE(client_.GetKey(std::string("c"), &c, true));
  EXPECT_EQ(a, "1");
  EXPECT_EQ(b, "2");
}

// A write the store did not answer within the time-out is reported failed,
// and stays unapplied when the store resumes and reads the queued command;
// meanwhile the store counts as down and calls fail without waiting.
TEST_F(StoreTest, AWriteThatTimedOutIsNeverAppliedLater) {
  ASSERT_EQ(Kvdb_SetKey("k", 1, "old", 3), 0);
  const pid_t pid = testsupport::StorePid(dir_);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  EXPECT_EQ(Kvdb_SetKey("k", 1, "new", 3), -1);
  EXPECT_EQ(Kvdb_GetKeyAbsolutely("k", 1, nullptr, nullptr), -1);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  std::string v;
  auto answers = [&] {
    v.clear();
    return client_.GetKey(std::string("k"), &v, true);
  };
  ASSERT_TRUE(testsupport::WaitFor(answers, 15000));
  EXPECT_EQ(v, "old");
}

TEST(StoreDown, StartFailsWithoutAStore) {
  dkvdb::KvdbClient client;
  EXPECT_FALSE(client.InitKvdbClient("127.0.0.1", 5299));
  std::string v;
  EXPECT_FALSE(client.GetKey(std::string("x"), &v, true));
  EXPECT_FALSE(client.SetKey(std::string("x"), "1", 1));
}

}  // namespace
