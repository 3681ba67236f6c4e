// The guidance-screen page previews the configurable RS-485 frame with its
// own builder (web/html/js/rs485frame.js, run here in node); the business
// server's Rs485ProBuild is the reference it must agree with byte for byte.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rs485_pro_build.h"
#include "services.h"

namespace {

struct Case {
  const char* name;
  const char* layout;  // the "pro_cfg" list
  std::string plate;   // GB2312 bytes as the record holds them
  const char* plate_utf8;
  int type, color_type, confidence, status;
  const char* frame_name;
};

const char kDefault[] =
    "[{\"header\":\"BB88\"},{\"enable\":1},{\"license\":1},{\"licensecolor\":0},{\"licenseconf\":0}"
    ","
    "{\"licensetype\":0},{\"trigger\":0},{\"carcolor\":0},{\"time\":0},{\"framestatus\":1},"
    "{\"occupyline\":0},{\"headconf\":0},{\"freenum\":1},{\"framenum\":1},{\"framename\":1},"
    "{\"checkbegin\":2},{\"checkend\":2},{\"checksum\":2},{\"end\":\"33\"}]";
const char kEverything[] =
    "[{\"header\":\"A55A0\"},{\"enable\":1},{\"license\":1},{\"licensecolor\":1},"
    "{\"licenseconf\":1},{\"licensetype\":1},{\"trigger\":1},{\"carcolor\":1},{\"framestatus\":1},"
    "{\"occupyline\":1},{\"headconf\":1},{\"freenum\":1},{\"framenum\":1},{\"framename\":1},"
    "{\"checkbegin\":0},{\"checkend\":14},{\"checksum\":1},{\"end\":\"0D0A\"}]";
const char kXorAroundPlate[] =
    "[{\"header\":\"AB\"},{\"license\":1},{\"framestatus\":1},{\"checkbegin\":1},"
    "{\"checkend\":8},{\"checksum\":0}]";

const Case kCases[] = {
    {"default layout", kDefault,
     "\xbe\xa9"
     "A12345",
     "京A12345", 0, 0, 90, 1, "A1"},
    {"no plate", kDefault, "\x5f\xce\xde\x5f", "", 0, 0, 0, 0, "space1"},
    {"every field, sum check", kEverything,
     "\xd4\xc1"
     "B6789\xd1\xa7",
     "粤B6789学", 3, 3, 120, 2, "B-07"},
    {"8-byte plate in the XOR range", kXorAroundPlate,
     "\xbe\xa9"
     "A123456",
     "京A123456", 19, 2, 50, 1, "x"},
    {"armed police plate", kEverything,
     "WJ\xbe\xa9"
     "1234",
     "WJ京1234", 0, 4, 99, 3, "W"},
    {"character outside the table", kDefault,
     "\xb0\xa1"
     "C555",
     "啊C555", 0, 0, 0, 1, "s"},
    {"name that is not ASCII", kEverything, "AB123", "AB123", 0, 9, 0, 1, "\xe5\x8c\x97"},
    {"refused: check end 0", "[{\"header\":\"AA\"},{\"checkend\":0}]", "A1", "A1", 0, 0, 0, 0, ""},
    {"refused: unknown field", "[{\"colour\":1}]", "A1", "A1", 0, 0, 0, 0, ""},
};

std::string Hex(const unsigned char* p, unsigned len) {
  std::string out;
  char b[4];
  for (unsigned i = 0; i < len; ++i) {
    snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    out += b;
  }
  return out;
}

// The business server's frame for the case, or "refused".
std::string Reference(const Case& c) {
  businessserver::Rs485ProBuild build;
  if (build.SetRs485Str(std::string("{\"pro_cfg\":") + c.layout + "}") != 1) return "refused";
  KX_ParkingResult e;
  memset(&e, 0, sizeof e);
  memcpy(e.license, c.plate.data(), std::min(c.plate.size(), sizeof e.license - 1));
  e.type = c.type;
  e.colorType = c.color_type;
  e.confidence = c.confidence;
  e.parkingstatus = c.status;
  e.triggertype = 2;
  e.occupysplitline = 1;
  e.headconf = 77;
  e.direction = 3;
  snprintf(e.parkingframename, sizeof e.parkingframename, "%s", c.frame_name);
  unsigned len = 0;
  unsigned char* p = build.GetDevRs485ProData(len, 5, 9, &e);
  return Hex(p, len);
}

Json::Value Sample(const Case& c) {
  Json::Value s;
  s["plate"] = c.plate_utf8;
  s["type"] = c.type;
  s["colorType"] = c.color_type;
  s["confidence"] = c.confidence;
  s["status"] = c.status;
  s["triggertype"] = 2;
  s["splitline"] = 1;
  s["headconf"] = 77;
  s["direction"] = 3;
  s["name"] = c.frame_name;
  s["free"] = 5;
  s["total"] = 9;
  return s;
}

TEST(FramePreview, PageBuildsTheFramesTheCameraSends) {
  Json::Value input(Json::arrayValue);
  for (const Case& c : kCases) {
    Json::Value one;
    Json::Reader().parse(c.layout, one["layout"]);
    one["sample"] = Sample(c);
    input.append(one);
  }
  const std::string dir = testsupport::MakeTempDir("preview");
  std::ofstream(dir + "/in.json") << Json::FastWriter().write(input);
  const std::string cmd = "node '" +
                          testsupport::SourcePath("tests/webserver/browser/frame_preview.js") +
                          "' < '" + dir + "/in.json' > '" + dir + "/out.txt'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::istringstream out(testsupport::ReadFile(dir + "/out.txt"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, Reference(c));
  }
}

}  // namespace
