// spotcore while the store is away: a settings read answers an error instead
// of the built-in default, and writes nothing, so that the user's setting is
// there again when the store returns.
#include "business_server.h"
#include "setting_keys.h"
#include "spotcore_fixture.h"

namespace {

namespace keys = businessserver::keys;

using SettingsOutageTest = testsupport::SpotcoreFixture;

TEST_F(SettingsOutageTest, ReadsDuringAnOutageFailAndTheUsersSettingSurvives) {
  ASSERT_TRUE(StartSpotcore());
  Json::Value colours;
  colours["busy"] = 4;
  colours["free"] = 2;
  colours["reserved"] = 6;
  Json::Value set = peer_.Command("set_parking_color_cfg", colours);
  ASSERT_EQ(set["state"].asInt(), 200) << set.toStyledString();
  std::string users;
  ASSERT_TRUE(Stored(keys::kLedColor.name, keys::kLedColor.len, &users));

  store_->Stop();
  // A key that holds the user's setting, and one that was never written.
  for (const char* type : {"get_parking_color_cfg", "get_ibc_id"}) {
    SCOPED_TRACE(type);
    Json::Value reply = peer_.Command(type);
    EXPECT_EQ(reply["state"].asInt(), 404) << reply.toStyledString();
    EXPECT_EQ(reply["error_msg"].asString(), "set error");
    EXPECT_FALSE(reply.isMember("body"));
  }

  ASSERT_TRUE(store_->Start());
  std::string after;
  ASSERT_TRUE(Stored(keys::kLedColor.name, keys::kLedColor.len, &after));
  EXPECT_EQ(after, users);
  Json::Value reply = peer_.Command("get_parking_color_cfg");
  EXPECT_EQ(reply["state"].asInt(), 200) << reply.toStyledString();
  EXPECT_EQ(reply["body"], colours);
  // A key that is really absent still gets its default, stored.
  std::string absent;
  EXPECT_FALSE(Stored(keys::kIbcId.name, keys::kIbcId.len, &absent));
  EXPECT_EQ(peer_.Command("get_ibc_id")["state"].asInt(), 200);
  EXPECT_TRUE(Stored(keys::kIbcId.name, keys::kIbcId.len, &absent));
}

}  // namespace
