// The site file parser: a complete file, and every fault with its line.
#include "site_file_parser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services.h"
#include "temp_dir.h"

namespace sitehub {
namespace {

const char kGood[] =
    "# a small site\n"
    "level L1 plan 1200 800\n"
    "zone L1-A level L1   # ground floor\n"
    "camera SIM0000001 addr 10.77.0.1\n"
    "camera SIM0000002\n"
    "space SIM0000001 1 zone L1-A name A-001 at 100 200\n"
    "space SIM0000001 2 at 0 800 name A-002 zone L1-A\n"
    "sign ENTRANCE-1 zone L1-A addr 1 addr 7 zone L1-A\n"
    "\n"
    "user admin salt 8f3a hash 1C9E\n";

TEST(SiteFileParserTest, ParsesEveryKindOfLine) {
  SiteFile site;
  std::string error;
  ASSERT_TRUE(SiteFileParser().Parse("site.txt", kGood, &site, &error)) << error;
  ASSERT_EQ(site.levels.size(), 1u);
  EXPECT_EQ(site.levels[0].width, 1200);
  EXPECT_EQ(site.levels[0].height, 800);
  ASSERT_EQ(site.zones.size(), 1u);
  EXPECT_EQ(site.zones[0].level, "L1");
  ASSERT_EQ(site.cameras.size(), 2u);
  EXPECT_EQ(site.FindCamera("SIM0000001")->addr, "10.77.0.1");
  EXPECT_EQ(site.FindCamera("SIM0000002")->addr, "");
  const SiteSpace* sp = site.FindSpace("SIM0000001", 2);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->name, "A-002");
  EXPECT_EQ(sp->zone, "L1-A");
  EXPECT_EQ(sp->x, 0);
  EXPECT_EQ(sp->y, 800);
  EXPECT_EQ(site.SpacesOfZone("L1-A").size(), 2u);
  EXPECT_EQ(site.FindSpace("SIM0000001", 3), nullptr);
  ASSERT_EQ(site.signs.size(), 1u);
  ASSERT_EQ(site.signs[0].zones.size(), 2u);
  EXPECT_EQ(site.signs[0].zones[1].second, 7);
  ASSERT_EQ(site.users.size(), 1u);
  EXPECT_EQ(site.users[0].hash, "1C9E");
}

struct BadCase {
  std::string text;  // appended to the good file's first three lines
  const char* error;
};

TEST(SiteFileParserTest, ReportsEveryFaultWithItsLine) {
  const std::string head = "level L1 plan 1200 800\nzone L1-A level L1\ncamera C1\n";
  const BadCase cases[] = {
      {"parking P1\n", "site:4: unknown keyword 'parking'"},
      {"level\n", "site:4: level without a name"},
      {"level L2\n", "site:4: missing 'plan'"},
      {"level L2 plan 10\n", "site:4: key 'plan' needs 2 value(s)"},
      {"level L2 plan 0 10\n", "site:4: plan width '0' is not a number from 1 to 1000000"},
      {"level L2 plan 10 -3\n", "site:4: plan height '-3' is not a number from 1 to 1000000"},
      {"level L2 plan 10 10 plan 5 5\n", "site:4: key 'plan' given twice"},
      {"level L1 plan 10 10\n", "site:4: level 'L1' defined twice"},
      {"level L/2 plan 10 10\n", "site:4: level name 'L/2' is not 1-64 bytes of [A-Za-z0-9._-]"},
      {"level L2 plan 10 10 colour red\n", "site:4: unknown key 'colour' for level"},
      {"zone\n", "site:4: zone without a name"},
      {"zone Z2\n", "site:4: missing 'level'"},
      {"zone Z2 level L9\n", "site:4: level 'L9' is not defined"},
      {"zone L1-A level L1\n", "site:4: zone 'L1-A' defined twice"},
      {"camera\n", "site:4: camera without an id"},
      {"camera C1\n", "site:4: camera 'C1' defined twice"},
      {"camera C2 addr 10.0.0.1/8\n",
       "site:4: camera address '10.0.0.1/8' is not a host name or address"},
      {"camera C2 addr\n", "site:4: key 'addr' needs 1 value(s)"},
      {std::string("camera ").append(65, 'x') + "\n", nullptr},
      {"space C1\n", "site:4: space needs a camera id and a space number"},
      {"space C1 4 zone L1-A name S at 1 1\n",
       "site:4: space number '4' is not a number from 1 to 3"},
      {"space C1 1 name S at 1 1\n", "site:4: missing 'zone'"},
      {"space C1 1 zone L1-A at 1 1\n", "site:4: missing 'name'"},
      {"space C1 1 zone L1-A name S\n", "site:4: missing 'at'"},
      {"space C1 1 zone L1-A name S at 1\n", "site:4: key 'at' needs 2 value(s)"},
      {"space C1 1 zone L1-A name at 1 1\n", "site:4: key 'name' lacks a value before 'at'"},
      {"space C1 1 zone L1-A name S at 1 x\n",
       "site:4: position y 'x' is not a number from 0 to 1000000"},
      {"space C9 1 zone L1-A name S at 1 1\n", "site:4: camera 'C9' is not defined"},
      {"space C1 1 zone Z9 name S at 1 1\n", "site:4: zone 'Z9' is not defined"},
      {"space C1 1 zone L1-A name S at 1201 1\n",
       "site:4: position outside the plan of level 'L1'"},
      {"space C1 1 zone L1-A name S at 1 1\nspace C1 1 zone L1-A name T at 2 2\n",
       "site:5: space 1 of camera 'C1' defined twice"},
      {"sign\n", "site:4: sign without a name"},
      {"sign S1\n", "site:4: missing 'zone'"},
      {"sign S1 zone L1-A\n", "site:4: sign zone 'L1-A' without an addr beside it"},
      {"sign S1 zone L1-A zone L1-A addr 1\n",
       "site:4: sign zone 'L1-A' without an addr beside it"},
      {"sign S1 addr 1 addr 2 zone L1-A\n", "site:4: sign addr '1' without a zone beside it"},
      {"sign S1 zone L1-A addr 256\n",
       "site:4: display address '256' is not a number from 1 to 255"},
      {"sign S1 zone Z9 addr 1\n", "site:4: zone 'Z9' is not defined"},
      {"sign S1 zone L1-A addr 1\nsign S1 zone L1-A addr 2\n", "site:5: sign 'S1' defined twice"},
      {"user\n", "site:4: user without a name"},
      {"user admin hash 00\n", "site:4: missing 'salt'"},
      {"user admin salt 00\n", "site:4: missing 'hash'"},
      {"user admin salt 0g hash 00\n", "site:4: salt is not an even count of hex digits"},
      {"user admin salt 00 hash 123\n", "site:4: hash is not an even count of hex digits"},
      {"user a salt 00 hash 00\nuser a salt 01 hash 01\n", "site:5: user 'a' defined twice"},
      {std::string("zone Z\0 level L1\n", 18), "site:4: NUL byte in the line"},
  };
  for (const BadCase& c : cases) {
    std::string text = head + c.text;
    SCOPED_TRACE(text);
    SiteFile site;
    site.levels.push_back({"untouched", 1, 1});
    std::string error;
    EXPECT_FALSE(SiteFileParser().Parse("site", text, &site, &error));
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(error.rfind("site:4: ", 0) == 0 || error.rfind("site:5: ", 0) == 0, true) << error;
    ASSERT_EQ(site.levels.size(), 1u);
    EXPECT_EQ(site.levels[0].name, "untouched");
  }
}

TEST(SiteFileParserTest, ReadsAFileAndNamesAMissingOne) {
  sitehubtest::TempDir tmp("sitefile");
  const std::string& dir = tmp.path();
  std::string path = dir + "/site.txt";
  std::ofstream(path) << kGood;
  SiteFile site;
  std::string error;
  ASSERT_TRUE(SiteFileParser().ParseFile(path, &site, &error)) << error;
  EXPECT_EQ(site.spaces.size(), 2u);
  EXPECT_FALSE(SiteFileParser().ParseFile(dir + "/none.txt", &site, &error));
  EXPECT_EQ(error, dir + "/none.txt:0: cannot read the file");
}

}  // namespace
}  // namespace sitehub
