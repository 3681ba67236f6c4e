#include "rs485_pro_build.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace businessserver {
namespace {

typedef std::vector<unsigned char> Bytes;

const char kDefaultLayout[] =
    "{\t\t\t\"pro_cfg\" : [\t\t\t\t{\"header\" : \"BB88\" },\t\t\t\t{\"enable\" : 1 },"
    "\t\t\t\t{\"license\" : 1 },\t\t\t\t{\"licensecolor\" : 0 },\t\t\t\t{\"licenseconf\" : 0 },"
    "\t\t\t\t{\"licensetype\" : 0 },\t\t\t\t{\"trigger\" : 0 },\t\t\t\t{\"carcolor\" : 0 },"
    "\t\t\t\t{\"time\" : 0 },\t\t\t\t{\"framestatus\" : 1 },\t\t\t\t{\"occupyline\" : 0 },"
    "\t\t\t\t{\"headconf\" : 0 },\t\t\t\t{\"freenum\" : 1 },\t\t\t\t{\"framenum\" : 1 },"
    "\t\t\t\t{\"framename\" : 1 },\t\t\t\t{\"checkbegin\" : 2 },\t\t\t\t{\"checkend\" : 2 },"
    "\t\t\t\t{\"checksum\" : 2 },\t\t\t\t{\"end\" : \"33\" }\t\t\t]\t}";

KX_ParkingResult Entry(const Bytes& plate, int type = 0) {
  KX_ParkingResult e;
  memset(&e, 0, sizeof(e));
  if (!plate.empty()) memcpy(e.license, plate.data(), plate.size());
  e.type = type;
  e.parkingstatus = 1;
  strcpy(e.parkingframename, "A1");
  return e;
}

Bytes Frame(Rs485ProBuild& b, const KX_ParkingResult& e, unsigned free = 2, unsigned total = 3) {
  unsigned int len = 0;
  unsigned char* p = b.GetDevRs485ProData(len, free, total, &e);
  return Bytes(p, p + len);
}

const Bytes kJingA12345 = {0xBE, 0xA9, 'A', '1', '2', '3', '4', '5'};
const Bytes kNoPlate = {0x5F, 0xCE, 0xDE, 0x5F};

TEST(Rs485ProBuild, DefaultLayoutFrame) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str(kDefaultLayout), 1);
  const Bytes expected = {0xBB, 0x88, 0xAA, 0x00, 0x41, 0x31, 0x32, 0x33, 0x34, 0x35, 0x01, 0x02,
                          0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x41, 0x31, 0x33};
  EXPECT_EQ(Frame(b, Entry(kJingA12345)), expected);
  EXPECT_EQ(b.check_mode(), 2u);
}

TEST(Rs485ProBuild, PlateField) {
  struct Case {
    const char* name;
    Bytes plate;
    int type;
    Bytes enable_and_plate;
  };
  const Case cases[] = {
      {"no plate", kNoPlate, 0, {0xBB, 0, 0, 0, 0, 0, 0, 0}},
      {"yue type 19",
       {0xD4, 0xC1, 'B', '1', '2', '3', '4', '5'},
       19,
       {0xAA, 0x92, 'B', '1', '2', '3', '4', '5', 0}},
      {"yue type 0",
       {0xD4, 0xC1, 'B', '1', '2', '3', '4', '5'},
       0,
       {0xAA, 0x12, 'B', '1', '2', '3', '4', '5'}},
      {"unknown first character", {0xB0, 0xA1, 'B', '1'}, 0, {0xAA, 0xFF, 'B', '1', 0, 0, 0, 0}},
      {"unknown type 19", {0xB0, 0xA1, 'B', '1'}, 19, {0xAA, 0x7F, 'B', '1', 0, 0, 0, 0, 0}},
      {"WJ jing",
       {'W', 'J', 0xBE, 0xA9, '1', '2', '3', '4', '5'},
       0,
       {0xAA, 0x24, 0x00, '1', '2', '3', '4', '5'}},
      {"WJ ascii",
       {'W', 'J', '1', '2', '3', '4', '5'},
       0,
       {0xAA, 'W', 'J', '1', '2', '3', '4', '5'}},
      {"jing inside", {'A', 0xBE, 0xA9, '1'}, 0, {0xAA, 'A', 0x00, '1', 0, 0, 0, 0}},
  };
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str("{\"pro_cfg\":[{\"enable\":1},{\"license\":1}]}"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Frame(b, Entry(c.plate, c.type)), c.enable_and_plate);
  }
}

TEST(Rs485ProBuild, PlateTextWithoutTerminatorStaysInsideItsField) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str("{\"pro_cfg\":[{\"license\":1},{\"end\":\"EE\"}]}"), 1);
  KX_ParkingResult e = Entry({});
  memset(e.license, 'Z' + 1, sizeof(e.license));  // sixteen bytes, all lead bytes
  memset(e.colorValue, 'X', sizeof(e.colorValue));
  const Bytes frame = Frame(b, e);
  ASSERT_EQ(frame.size(), 8u);
  EXPECT_EQ(frame.back(), 0xEE);
}

TEST(Rs485ProBuild, HeaderText) {
  struct Case {
    const char* header;
    Bytes frame;
  };
  const Case cases[] = {
      {"BB0088", {0xBB}},
      {"ABC", {0xAB, 0x0C}},
      {"aaXz", {0xAA}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Rs485ProBuild b;
    ASSERT_EQ(b.SetRs485Str(std::string("{\"pro_cfg\":[{\"header\":\"") + c.header + "\"}]}"), 1);
    EXPECT_EQ(Frame(b, Entry(kJingA12345)), c.frame);
  }
}

TEST(Rs485ProBuild, ParserHexHeaderBoundsAndOddLength) {
  unsigned char out[32] = {0};
  EXPECT_EQ(Rs485ProBuild::ParserHexHeader(out, 32, nullptr), 0);
  EXPECT_EQ(Rs485ProBuild::ParserHexHeader(out, 3, "12345678"), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x03);
  const std::string long_text(40, 'F');
  memset(out, 0, sizeof(out));
  EXPECT_EQ(Rs485ProBuild::ParserHexHeader(out, 32, long_text.c_str()), 16);
  EXPECT_EQ(out[15], 0xFF);
  EXPECT_EQ(out[16], 0x00);
}

TEST(Rs485ProBuild, CheckByte) {
  struct Case {
    const char* name;
    int begin, end, mode;
    Bytes frame;  // the four-byte header, then the check byte when produced
  };
  const Case cases[] = {
      {"xor", 0, 4, 0, {0xAA, 0xBB, 0xCC, 0xDD, 0xDD}},
      {"additive", 0, 4, 1, {0xAA, 0xBB, 0xCC, 0xDD, 0x31}},
      {"additive from 1", 1, 5, 1, {0xAA, 0xBB, 0xCC, 0xDD, 0x64}},
      {"other mode", 0, 4, 2, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"range past the frame", 0, 6, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"begin past the frame", 5, 6, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"empty range", 2, 3, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rs485ProBuild b;
    const std::string layout =
        "{\"pro_cfg\":[{\"header\":\"AABBCCDD\"},{\"checkbegin\":" + std::to_string(c.begin) +
        "},{\"checkend\":" + std::to_string(c.end) + "},{\"checksum\":" + std::to_string(c.mode) +
        "}]}";
    ASSERT_EQ(b.SetRs485Str(layout), 1);
    EXPECT_EQ(Frame(b, Entry(kJingA12345)), c.frame);
  }
}

TEST(Rs485ProBuild, CheckByteCoversEightBytePlate) {
  Rs485ProBuild b;
  // Header 01, plate at index 1 (8 bytes for type 19), check over [1, 8) + 1.
  ASSERT_EQ(b.SetRs485Str("{\"pro_cfg\":[{\"header\":\"01\"},{\"license\":1},{\"checkbegin\":1},"
                          "{\"checkend\":9},{\"checksum\":0}]}"),
            1);
  const Bytes frame = Frame(b, Entry({0xD4, 0xC1, 'B', '1', '2', '3', '4', '5'}, 19));
  ASSERT_EQ(frame.size(), 10u);
  unsigned char x = 0;
  for (int i = 1; i <= 8; ++i) x ^= frame[i];
  EXPECT_EQ(frame[9], x);
  const Bytes seven = Frame(b, Entry({0xD4, 0xC1, 'B', '1', '2', '3', '4', '5'}, 0));
  ASSERT_EQ(seven.size(), 9u);
  x = 0;
  for (int i = 1; i <= 7; ++i) x ^= seven[i];
  EXPECT_EQ(seven[8], x);
}

TEST(Rs485ProBuild, SingleByteFields) {
  struct Case {
    const char* field;
    void (*set)(KX_ParkingResult*);
    Bytes bytes;
  };
  Bytes long_name(33, 'N');
  long_name[0] = 32;
  const Case cases[] = {
      {"licensecolor", [](KX_ParkingResult* e) { e->colorType = 3; }, {3}},
      {"licensecolor", [](KX_ParkingResult* e) { e->colorType = 9; }, {4}},
      {"licenseconf", [](KX_ParkingResult* e) { e->confidence = 150; }, {100}},
      {"licensetype", [](KX_ParkingResult* e) { e->type = 20; }, {0}},
      {"licensetype", [](KX_ParkingResult* e) { e->type = -2; }, {0xFE}},
      {"trigger", [](KX_ParkingResult* e) { e->triggertype = 8; }, {8}},
      {"trigger", [](KX_ParkingResult* e) { e->triggertype = 9; }, {0}},
      {"carcolor", [](KX_ParkingResult* e) { e->carColor = 2, e->direction = 0x102; }, {2}},
      {"carcolor", [](KX_ParkingResult* e) { e->carColor = 2, e->direction = -1; }, {1}},
      {"carcolor", [](KX_ParkingResult* e) { e->carColor = 5, e->direction = 7; }, {1}},
      {"time", [](KX_ParkingResult* e) { e->sec = 0x01020304; }, {4, 3, 2, 1}},
      {"framestatus", [](KX_ParkingResult* e) { e->parkingstatus = 4; }, {0}},
      {"occupyline", [](KX_ParkingResult* e) { e->occupysplitline = 0x101; }, {1}},
      {"headconf", [](KX_ParkingResult* e) { e->headconf = 99; }, {99}},
      {"framename", [](KX_ParkingResult* e) { e->parkingframename[0] = 0; }, {0}},
      {"framename", [](KX_ParkingResult* e) { e->parkingframename[1] = '\xB0'; }, {}},
      {"framename", [](KX_ParkingResult* e) { memset(e->parkingframename, 'N', 32); }, long_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Rs485ProBuild b;
    ASSERT_EQ(b.SetRs485Str(std::string("{\"pro_cfg\":[{\"") + c.field + "\":1}]}"), 1);
    KX_ParkingResult e = Entry(kJingA12345);
    c.set(&e);
    EXPECT_EQ(Frame(b, e), c.bytes);
  }
}

TEST(Rs485ProBuild, EnableZeroSwitchesFieldOff) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str("{\"pro_cfg\":[{\"enable\":0},{\"framestatus\":1},{\"header\":\"EE\"}]}"),
            1);
  EXPECT_EQ(Frame(b, Entry(kJingA12345)), (Bytes{0x01, 0xEE}));
}

TEST(Rs485ProBuild, FirstMemberNameInSortedOrderSelectsTheField) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str("{\"pro_cfg\":[{\"header\":\"BB\",\"enable\":1}]}"), 1);
  EXPECT_EQ(Frame(b, Entry(kNoPlate)), (Bytes{0xBB}));
  EXPECT_EQ(Frame(b, Entry(kJingA12345)), (Bytes{0xAA}));
}

TEST(Rs485ProBuild, RefusedLayouts) {
  std::string twenty_one = "{\"pro_cfg\":[";
  for (int i = 0; i < 21; ++i) twenty_one += std::string(i ? "," : "") + "{\"enable\":1}";
  twenty_one += "]}";
  const char* refused[] = {
      twenty_one.c_str(),
      "{\"pro_cfg\":[{\"enable\":1},{\"colour\":1}]}",
      "{\"pro_cfg\":[{\"checkend\":0}]}",
      "{\"pro_cfg\":[{\"checkbegin\":-1}]}",
      "{\"pro_cfg\":[{\"enable\":\"yes\"}]}",
      "{\"pro_cfg\":[{}]}",
      "{\"pro_cfg\":[5]}",
      "{\"pro_cfg\":{\"enable\":1}}",
      "not json",
      "null",
      "[1,2]",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    Rs485ProBuild b;
    EXPECT_EQ(b.SetRs485Str(text), 0);
  }
}

TEST(Rs485ProBuild, TwentyOneElementsKeepThePreviousLayout) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str(kDefaultLayout), 1);
  const Bytes before = Frame(b, Entry(kJingA12345));
  std::string text = "{\"pro_cfg\":[";
  for (int i = 0; i < 21; ++i) text += std::string(i ? "," : "") + "{\"enable\":1}";
  EXPECT_EQ(b.SetRs485Str(text + "]}"), 0);
  EXPECT_EQ(Frame(b, Entry(kJingA12345)), before);
}

TEST(Rs485ProBuild, DocumentWithoutProCfgEmptiesTheLayout) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str(kDefaultLayout), 1);
  EXPECT_EQ(b.SetRs485Str("{\"other\":1}"), 1);
  EXPECT_EQ(b.ActiveSlots(), 0);
  EXPECT_TRUE(Frame(b, Entry(kJingA12345)).empty());
}

TEST(Rs485ProBuild, FrameNeverPassesItsBuffer) {
  // Twenty space names of 32 bytes without terminator: the largest layout.
  Rs485ProBuild b;
  std::string text = "{\"pro_cfg\":[";
  for (int i = 0; i < 20; ++i) text += std::string(i ? "," : "") + "{\"framename\":1}";
  ASSERT_EQ(b.SetRs485Str(text + "]}"), 1);
  KX_ParkingResult e = Entry(kJingA12345);
  memset(e.parkingframename, 'N', sizeof(e.parkingframename));
  const Bytes frame = Frame(b, e);
  EXPECT_EQ(frame.size(), 20u * 33u);
  EXPECT_LE(frame.size(), Rs485ProBuild::kFrameSize);
}

TEST(Rs485ProBuild, CharacterTable) {
  EXPECT_EQ(Rs485ProBuild::iGetCharatorCode(0xA9BE), 0);
  EXPECT_EQ(Rs485ProBuild::iGetCharatorCode(0xC1D4), 18);
  EXPECT_EQ(Rs485ProBuild::iGetCharatorCode(0x4A57), 36);
  EXPECT_EQ(Rs485ProBuild::iGetCharatorCode(0xBDBA), 40);
  EXPECT_EQ(Rs485ProBuild::iGetCharatorCode(0xBEA9), 255);
}

TEST(Rs485ProBuild, NullEntryGivesEmptyFrame) {
  Rs485ProBuild b;
  ASSERT_EQ(b.SetRs485Str(kDefaultLayout), 1);
  unsigned int len = 99;
  b.GetDevRs485ProData(len, 1, 1, nullptr);
  EXPECT_EQ(len, 0u);
}

}  // namespace
}  // namespace businessserver
