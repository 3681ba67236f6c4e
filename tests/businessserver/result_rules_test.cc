// Parking-result rules without bus or store: state derivation, the repeat
// test of triggered results and the merge into the forwarded record.
#include "result_rules.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform_constants.h"

namespace businessserver {
namespace {

struct Space {
  int enable, status, splitline;
};

KX_Parking_Result_Param Result(Space a, Space b, Space c) {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof r);
  const Space spaces[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    r.spaces[i].enable = spaces[i].enable;
    r.spaces[i].parkingstatus = spaces[i].status;
    r.spaces[i].occupysplitline = spaces[i].splitline;
  }
  return r;
}

TEST(DeriveFrameStatus, AlarmThenFreeThenOccupied) {
  struct Case {
    const char* what;
    KX_Parking_Result_Param result;
    int state;
  };
  const Case cases[] = {
      {"every space enabled and free", Result({1, 0, 0}, {1, 0, 0}, {1, 0, 0}), kStateFree},
      {"second space on the split line, all free", Result({1, 0, 0}, {1, 0, 1}, {1, 0, 0}),
       kStateAlarm},
      {"split line on a disabled space", Result({1, 1, 0}, {1, 1, 0}, {0, 0, 1}), kStateAlarm},
      {"split line value 2 is no alarm", Result({1, 1, 0}, {1, 1, 2}, {1, 1, 0}), kStateOccupied},
      {"every enabled space occupied", Result({1, 1, 0}, {1, 3, 0}, {0, 0, 0}), kStateOccupied},
      {"no space enabled", Result({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), kStateOccupied},
      {"one enabled space free", Result({1, 1, 0}, {1, 1, 0}, {1, 0, 0}), kStateFree},
      {"enable 2 does not count as enabled", Result({2, 0, 0}, {1, 1, 0}, {1, 1, 0}),
       kStateOccupied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeriveFrameStatus(c.result), c.state);
  }
}

KX_Parking_Result_Param Plated(const char* a, const char* b, const char* c) {
  KX_Parking_Result_Param r = Result({1, 1, 0}, {1, 1, 0}, {1, 0, 0});
  const char* plates[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    char* field = r.spaces[i].license;  // filled like the recogniser does: NUL only if room
    memset(field, 0, sizeof r.spaces[i].license);
    memcpy(field, plates[i], strnlen(plates[i], sizeof r.spaces[i].license));
  }
  return r;
}

// Every space periodic (triggertype 1).
KX_Parking_Result_Param Periodic(KX_Parking_Result_Param r) {
  for (KX_ParkingResult& s : r.spaces) s.triggertype = 1;
  return r;
}

// A camera that watches space 0 only: the other two are disabled and carry
// the no-plate text, in the result as in the forwarded record.
KX_Parking_Result_Param OneWatched(const char* plate, int status) {
  KX_Parking_Result_Param r = Periodic(Plated(plate, "", ""));
  r.spaces[0].parkingstatus = status;
  for (int i = 1; i < 3; ++i) {
    r.spaces[i].enable = 0;
    r.spaces[i].parkingstatus = 0;
    memcpy(r.spaces[i].license, platform::kNoPlateText, sizeof platform::kNoPlateText);
  }
  return r;
}

TEST(IsRepeatedTrigger, OnlyAWhollyUnchangedPeriodicResultRepeats) {
  struct Case {
    const char* what;
    KX_Parking_Result_Param cache;
    void (*change)(KX_Parking_Result_Param*);
    bool repeated;
  };
  const KX_Parking_Result_Param three = Periodic(Plated("A1", "B2", "_x"));
  const KX_Parking_Result_Param one = OneWatched("A1", 1);
  auto none = [](KX_Parking_Result_Param*) {};
  const Case cases[] = {
      {"all spaces repeat", three, none, true},
      {"one space watched, unchanged; two disabled", one, none, true},
      {"one space watched, a new vehicle; two disabled repeat", one,
       [](KX_Parking_Result_Param* r) { strcpy(r->spaces[0].license, "C3"); }, false},
      {"one space watched, now free; two disabled repeat", one,
       [](KX_Parking_Result_Param* r) { r->spaces[0].parkingstatus = 0; }, false},
      {"one space changes while another repeats", three,
       [](KX_Parking_Result_Param* r) { strcpy(r->spaces[0].license, "Z9"); }, false},
      {"last space changes while the others repeat", three,
       [](KX_Parking_Result_Param* r) { r->spaces[2].parkingstatus = 1; }, false},
      {"non-periodic trigger on an unchanged space", three,
       [](KX_Parking_Result_Param* r) { r->spaces[1].triggertype = 2; }, false},
      {"no trigger type on an unchanged space", three,
       [](KX_Parking_Result_Param* r) { r->spaces[0].triggertype = 0; }, false},
      {"other enable", three, [](KX_Parking_Result_Param* r) { r->spaces[1].enable = 0; }, false},
      {"other split line", three,
       [](KX_Parking_Result_Param* r) { r->spaces[2].occupysplitline = 1; }, false},
      {"bytes after the plate's end do not count", three,
       [](KX_Parking_Result_Param* r) { r->spaces[0].license[10] = 'q'; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KX_Parking_Result_Param r = c.cache;
    c.change(&r);
    EXPECT_EQ(IsRepeatedTrigger(r, c.cache), c.repeated);
  }
}

TEST(MergeForwardedResult, PlateOfTheVehicleThatLeftAndNoPlateWhenDisabled) {
  KX_Parking_Result_Param cache = Plated("A1", "B2", "C3");
  for (KX_ParkingResult& s : cache.spaces) s.confidence = 50;
  KX_Parking_Result_Param r = Plated("_none", "D4", "E5");
  r.spaces[0] = {};
  strcpy(r.spaces[0].license, "_none");
  r.spaces[0].enable = 1;
  r.spaces[0].parkingstatus = 0;
  r.spaces[0].ischange = 1;  // space 0 has just become free
  r.spaces[0].confidence = 90;
  r.spaces[1].parkingstatus = 1;
  r.spaces[1].ischange = 1;  // a new vehicle
  r.spaces[1].confidence = 80;
  r.spaces[2].enable = 0;  // not in use
  r.spaces[2].confidence = 70;
  MergeForwardedResult(r, &cache);
  EXPECT_STREQ(cache.spaces[0].license, "A1");
  EXPECT_EQ(cache.spaces[0].confidence, 90);  // rest of the plate part follows
  EXPECT_EQ(cache.spaces[0].parkingstatus, 0);
  EXPECT_STREQ(cache.spaces[1].license, "D4");
  EXPECT_EQ(cache.spaces[1].confidence, 80);
  EXPECT_EQ(std::string(cache.spaces[2].license, 5), std::string(platform::kNoPlateText, 5));
  EXPECT_EQ(cache.spaces[2].confidence, 50);  // kept for a disabled space
  EXPECT_EQ(cache.spaces[2].enable, 0);
}

TEST(MergeForwardedResult, StateFieldsNamesAndImagePaths) {
  struct Case {
    const char* what;
    int ischange, triggertype;
    const char* small_path;
  };
  const Case cases[] = {
      {"periodic without change keeps the small image", 0, 1, "old.jpg"},
      {"periodic with change takes it", 1, 1, "new.jpg"},
      {"other trigger takes it", 0, 2, "new.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KX_Parking_Result_Param cache = Plated("A1", "B2", "C3");
    strcpy(cache.spaces[1].imageSmallPath, "old.jpg");
    strcpy(cache.imagePath, "old-full.jpg");
    KX_Parking_Result_Param r = Plated("A1", "B2", "C3");
    r.spaces[1].ischange = c.ischange;
    r.spaces[1].triggertype = c.triggertype;
    r.spaces[1].occupysplitline = 1;
    strcpy(r.spaces[1].imageSmallPath, "new.jpg");
    strcpy(r.spaces[1].parkingframename, "frame-2");
    memset(r.imagePath, 'p', sizeof r.imagePath);  // full width, no NUL
    MergeForwardedResult(r, &cache);
    EXPECT_STREQ(cache.spaces[1].imageSmallPath, c.small_path);
    EXPECT_STREQ(cache.spaces[1].parkingframename, "frame-2");
    EXPECT_EQ(cache.spaces[1].ischange, c.ischange);
    EXPECT_EQ(cache.spaces[1].triggertype, c.triggertype);
    EXPECT_EQ(cache.spaces[1].occupysplitline, 1);
    EXPECT_EQ(std::string(cache.imagePath, sizeof cache.imagePath), std::string(128, 'p'));
  }
}

// Texts that fill their fields, each followed by non-NUL bytes of the next
// field, are forwarded whole and without the neighbour's bytes.
TEST(MergeForwardedResult, FullWidthTextsAreForwardedWhole) {
  KX_Parking_Result_Param cache = Plated("A1", "B2", "C3");
  KX_Parking_Result_Param r = Plated("A1", "B2", "C3");
  for (KX_ParkingResult& s : r.spaces) {
    s.ischange = 1;
    memset(s.parkingframename, 'n', sizeof s.parkingframename);
    memset(s.imageSmallPath, 's', sizeof s.imageSmallPath);
  }
  memset(r.imagePath, 'p', sizeof r.imagePath);
  MergeForwardedResult(r, &cache);
  for (const KX_ParkingResult& s : cache.spaces) {
    EXPECT_EQ(std::string(s.parkingframename, sizeof s.parkingframename), std::string(32, 'n'));
    EXPECT_EQ(std::string(s.imageSmallPath, sizeof s.imageSmallPath), std::string(128, 's'));
  }
  EXPECT_EQ(std::string(cache.imagePath, sizeof cache.imagePath), std::string(128, 'p'));
}

}  // namespace
}  // namespace businessserver
