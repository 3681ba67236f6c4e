// Parking-result rules without bus or store: state derivation, the repeat
// test of triggered results and the merge into the forwarded record.
#include "result_rules.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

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

TEST(IsRepeatedTrigger, PeriodicTriggerOfAnUnchangedSpaceRepeats) {
  const KX_Parking_Result_Param cache = Plated("A1", "B2", "_x");
  struct Case {
    const char* what;
    void (*change)(KX_Parking_Result_Param*);
    bool repeated;
  };
  const Case cases[] = {
      {"space 0 periodic, unchanged",
       [](KX_Parking_Result_Param* r) { r->spaces[0].triggertype = 1; }, true},
      {"no periodic space", [](KX_Parking_Result_Param* r) { r->spaces[0].triggertype = 2; },
       false},
      {"periodic, other plate",
       [](KX_Parking_Result_Param* r) {
         r->spaces[1].triggertype = 1;
         strcpy(r->spaces[1].license, "B3");
       },
       false},
      {"periodic, other enable",
       [](KX_Parking_Result_Param* r) {
         r->spaces[1].triggertype = 1;
         r->spaces[1].enable = 0;
       },
       false},
      {"periodic, other parking status",
       [](KX_Parking_Result_Param* r) {
         r->spaces[2].triggertype = 1;
         r->spaces[2].parkingstatus = 1;
       },
       false},
      {"periodic, other split line",
       [](KX_Parking_Result_Param* r) {
         r->spaces[2].triggertype = 1;
         r->spaces[2].occupysplitline = 1;
       },
       false},
      {"a changed periodic space and an unchanged one",
       [](KX_Parking_Result_Param* r) {
         r->spaces[0].triggertype = 1;
         strcpy(r->spaces[0].license, "Z9");
         r->spaces[2].triggertype = 1;
       },
       true},
      {"bytes after the plate's end do not count",
       [](KX_Parking_Result_Param* r) {
         r->spaces[0].triggertype = 1;
         r->spaces[0].license[10] = 'q';
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KX_Parking_Result_Param r = Plated("A1", "B2", "_x");
    c.change(&r);
    EXPECT_EQ(IsRepeatedTrigger(r, cache), c.repeated);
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
  EXPECT_EQ(std::string(cache.spaces[2].license, 5), std::string(kNoPlateLicense, 5));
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
    memset(r.imagePath, 'p', sizeof r.imagePath);  // no NUL: cut at the field's end
    MergeForwardedResult(r, &cache);
    EXPECT_STREQ(cache.spaces[1].imageSmallPath, c.small_path);
    EXPECT_STREQ(cache.spaces[1].parkingframename, "frame-2");
    EXPECT_EQ(cache.spaces[1].ischange, c.ischange);
    EXPECT_EQ(cache.spaces[1].triggertype, c.triggertype);
    EXPECT_EQ(cache.spaces[1].occupysplitline, 1);
    EXPECT_EQ(strnlen(cache.imagePath, sizeof cache.imagePath), sizeof cache.imagePath - 1);
  }
}

}  // namespace
}  // namespace businessserver
