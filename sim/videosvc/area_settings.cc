#include "area_settings.h"

#include <string.h>

#include "kvdb.h"
#include "kxlogging.h"
#include "styled_json.h"

namespace videosvc {

namespace {

const char* const kKeys[] = {"AVS_ALG_AREA_PARK", "AVS_ALG_SPLIT_LINE", "AVS_OSD_CFG"};

bool IsInt(const Json::Value& v, int lo, int hi) {
  return v.isInt() && v.asInt() >= lo && v.asInt() <= hi;
}

bool CheckFrame(const Json::Value& f, std::string* why) {
  if (!f.isObject() || !IsInt(f["parkingframeenable"], 0, 1)) {
    *why = "parkingframeenable must be 0 or 1";
    return false;
  }
  if (!f["parkingframename"].isString() || f["parkingframename"].asString().size() > 31) {
    *why = "parkingframename must be a text of at most 31 bytes";
    return false;
  }
  for (const char* m : {"left", "right"}) {
    if (!IsInt(f[m], 0, AreaSettings::kFrameWidth)) {
      *why = std::string(m) + " must be a pixel column 0-1920";
      return false;
    }
  }
  for (const char* m : {"top", "bottom"}) {
    if (!IsInt(f[m], 0, AreaSettings::kFrameHeight)) {
      *why = std::string(m) + " must be a pixel row 0-1080";
      return false;
    }
  }
  if (f["left"].asInt() >= f["right"].asInt() || f["top"].asInt() >= f["bottom"].asInt()) {
    *why = "left must be below right and top below bottom";
    return false;
  }
  return true;
}

bool CheckParkingArea(const Json::Value& doc, std::string* why) {
  const Json::Value& frames = doc["parkingareacfg"]["parkingframe"];
  if (!frames.isArray() || frames.size() != AreaSettings::kSpaces) {
    *why = "parkingareacfg.parkingframe must be an array of three spaces";
    return false;
  }
  for (const Json::Value& f : frames) {
    if (!CheckFrame(f, why)) return false;
  }
  return true;
}

bool CheckSplitLine(const Json::Value& doc, std::string* why) {
  const Json::Value& cfg = doc["splitlinecfg"];
  if (!IsInt(cfg["enable"], 0, 1) || !cfg["line"].isArray() || cfg["line"].size() != 2) {
    *why = "splitlinecfg needs enable 0 or 1 and an array of two lines";
    return false;
  }
  for (const Json::Value& l : cfg["line"]) {
    if (!l.isObject() || !IsInt(l["x1"], 0, AreaSettings::kFrameWidth) ||
        !IsInt(l["x2"], 0, AreaSettings::kFrameWidth) ||
        !IsInt(l["y1"], 0, AreaSettings::kFrameHeight) ||
        !IsInt(l["y2"], 0, AreaSettings::kFrameHeight)) {
      *why = "a line needs x1, x2 in 0-1920 and y1, y2 in 0-1080";
      return false;
    }
  }
  return true;
}

bool CheckOsd(const Json::Value& doc, std::string* why) {
  const Json::Value& cfg = doc["osdcfg"];
  if (!IsInt(cfg["timeenable"], 0, 1) || !IsInt(cfg["textenable"], 0, 1) ||
      !cfg["text"].isString() || cfg["text"].asString().size() > 63 ||
      !IsInt(cfg["x"], 0, AreaSettings::kFrameWidth) ||
      !IsInt(cfg["y"], 0, AreaSettings::kFrameHeight)) {
    *why =
        "osdcfg needs timeenable and textenable 0 or 1, a text of at most 63 bytes, "
        "x in 0-1920 and y in 0-1080";
    return false;
  }
  return true;
}

Json::Value Space(const char* name, int left, int right) {
  Json::Value f;
  f["parkingframeenable"] = 1;
  f["parkingframename"] = name;
  f["left"] = left;
  f["top"] = 420;
  f["right"] = right;
  f["bottom"] = 1000;
  return f;
}

Json::Value LineAt(int x) {
  Json::Value l;
  l["x1"] = x;
  l["y1"] = 400;
  l["x2"] = x;
  l["y2"] = 1040;
  return l;
}

}  // namespace

const char* AreaSettings::Key(Kind kind) { return kKeys[kind]; }

Json::Value AreaSettings::Default(Kind kind) {
  Json::Value doc;
  if (kind == kParkingArea) {
    Json::Value& frames = doc["parkingareacfg"]["parkingframe"];
    frames.append(Space("A01", 80, 660));
    frames.append(Space("A02", 680, 1240));
    frames.append(Space("A03", 1260, 1840));
  } else if (kind == kSplitLine) {
    doc["splitlinecfg"]["enable"] = 1;
    doc["splitlinecfg"]["line"].append(LineAt(670));
    doc["splitlinecfg"]["line"].append(LineAt(1250));
  } else {
    Json::Value& osd = doc["osdcfg"];
    osd["timeenable"] = 1;
    osd["textenable"] = 1;
    osd["text"] = "P1 level B2";
    osd["x"] = 16;
    osd["y"] = 16;
  }
  return doc;
}

bool AreaSettings::Check(Kind kind, const Json::Value& doc, std::string* why) {
  if (!doc.isObject()) {
    *why = "not a JSON object";
    return false;
  }
  switch (kind) {
    case kParkingArea:
      return CheckParkingArea(doc, why);
    case kSplitLine:
      return CheckSplitLine(doc, why);
    default:
      return CheckOsd(doc, why);
  }
}

AreaSettings::AreaSettings() {
  for (int k = 0; k < 3; ++k) docs_[k] = Default(static_cast<Kind>(k));
}

namespace {

void KeepValue(const char*, int, const char* value, int len, void* user) {
  static_cast<std::string*>(user)->assign(value, static_cast<size_t>(len));
}

}  // namespace

bool AreaSettings::Load() {
  for (int k = 0; k < 3; ++k) {
    const Kind kind = static_cast<Kind>(k);
    std::string text;
    const int found =
        Kvdb_GetKeyAbsolutely(kKeys[k], static_cast<int>(strlen(kKeys[k])), KeepValue, &text);
    if (found < 0) return false;
    Json::Value doc;
    std::string why;
    if (found > 0 && jsontext::ParseJson(text, &doc) && Check(kind, doc, &why)) {
      docs_[k] = doc;
      continue;
    }
    if (found > 0) {
      KX_LOG(KX_LOG_ERROR)
          << kKeys[k] << " in the store is not a valid document (" << why << "), default used";
    }
    docs_[k] = Default(kind);
    if (!Store(kind, docs_[k])) return false;
  }
  return true;
}

bool AreaSettings::Store(Kind kind, const Json::Value& doc) {
  const std::string text = jsontext::StyledJson(doc);
  if (Kvdb_SetKey(kKeys[kind], static_cast<int>(strlen(kKeys[kind])), text.data(),
                  static_cast<int>(text.size())) == -1) {
    KX_LOG(KX_LOG_ERROR) << "storing " << kKeys[kind] << " failed";
    return false;
  }
  return true;
}

bool AreaSettings::Set(Kind kind, const Json::Value& doc, std::string* why) {
  if (!Check(kind, doc, why)) return false;
  if (!Store(kind, doc)) {
    *why = "the store did not take the setting";
    return false;
  }
  docs_[kind] = doc;
  return true;
}

bool AreaSettings::Adopt(Kind kind, const Json::Value& doc, std::string* why) {
  if (!Check(kind, doc, why)) return false;
  docs_[kind] = doc;
  return true;
}

bool AreaSettings::SetSpaceEnabled(int index, bool enabled) {
  Json::Value doc = docs_[kParkingArea];
  doc["parkingareacfg"]["parkingframe"][index]["parkingframeenable"] = enabled ? 1 : 0;
  std::string why;
  return Set(kParkingArea, doc, &why);
}

const Json::Value& AreaSettings::Frame(int index) const {
  return docs_[kParkingArea]["parkingareacfg"]["parkingframe"][index];
}

bool AreaSettings::SpaceEnabled(int index) const {
  return Frame(index)["parkingframeenable"].asInt() != 0;
}

std::string AreaSettings::SpaceName(int index) const {
  return Frame(index)["parkingframename"].asString();
}

Rect AreaSettings::SpaceRect(int index) const {
  const Json::Value& f = Frame(index);
  return {f["left"].asInt(), f["top"].asInt(), f["right"].asInt(), f["bottom"].asInt()};
}

bool AreaSettings::SplitLinesEnabled() const {
  return docs_[kSplitLine]["splitlinecfg"]["enable"].asInt() != 0;
}

SplitLine AreaSettings::Line(int index) const {
  const Json::Value& l = docs_[kSplitLine]["splitlinecfg"]["line"][index];
  return {l["x1"].asInt(), l["y1"].asInt(), l["x2"].asInt(), l["y2"].asInt()};
}

}  // namespace videosvc
