// The video service's settings: the parking areas (three spaces), the two
// split lines between them and the on-screen display. Each is one JSON
// document (sim/videosvc/PROTOCOL.md) kept in the key-value store; a
// document is accepted only whole and valid, so the service never runs on
// half a setting.
#ifndef SIM_VIDEOSVC_AREA_SETTINGS_H_
#define SIM_VIDEOSVC_AREA_SETTINGS_H_

#include <json/json.h>

#include <string>

#include "yuv_canvas.h"

namespace videosvc {

struct SplitLine {
  int x1, y1, x2, y2;
};

class AreaSettings {
 public:
  enum Kind { kParkingArea = 0, kSplitLine = 1, kOsd = 2 };
  static constexpr int kSpaces = 3;
  static constexpr int kFrameWidth = 1920;
  static constexpr int kFrameHeight = 1080;

  // The store key of a document ("AVS_ALG_AREA_PARK", "AVS_ALG_SPLIT_LINE",
  // "AVS_OSD_CFG"); keys are stored without a terminating NUL.
  static const char* Key(Kind kind);
  static Json::Value Default(Kind kind);
  // True when `doc` is a complete, valid document of `kind`; otherwise false
  // with the reason in *why.
  static bool Check(Kind kind, const Json::Value& doc, std::string* why);

  AreaSettings();

  // Reads the three documents from the store; a missing or invalid one is
  // replaced by its default, which is then stored (the business server reads
  // the parking areas at its start). False when the store cannot be reached.
  bool Load();
  // Replaces a document after Check; stores it first, so a setting that
  // cannot be stored changes nothing. False with the reason in *why.
  bool Set(Kind kind, const Json::Value& doc, std::string* why);
  // Replaces a document after Check, without storing it (a document that
  // came from the store, or one under test).
  bool Adopt(Kind kind, const Json::Value& doc, std::string* why);
  const Json::Value& Get(Kind kind) const { return docs_[kind]; }
  // Changes only the "parkingframeenable" of space `index` (0-2) and stores it.
  bool SetSpaceEnabled(int index, bool enabled);

  bool SpaceEnabled(int index) const;
  std::string SpaceName(int index) const;
  Rect SpaceRect(int index) const;
  // The split lines, when enabled.
  bool SplitLinesEnabled() const;
  SplitLine Line(int index) const;

 private:
  static bool Store(Kind kind, const Json::Value& doc);
  const Json::Value& Frame(int index) const;

  Json::Value docs_[3];
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_AREA_SETTINGS_H_
