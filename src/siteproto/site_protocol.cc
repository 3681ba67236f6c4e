#include "site_protocol.h"

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <sstream>

namespace siteproto {
namespace {

const char kPrefix[] = "site/v1/cam/";

std::string Compact(const Json::Value& v) {
  static const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(b.newStreamWriter());
  }();
  std::ostringstream out;
  writer->write(v, &out);
  return out.str();
}

bool Parse(const char* data, size_t len, size_t limit, Json::Value* root, std::string* why) {
  if (len > limit) {
    *why = "too large";
    return false;
  }
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  b["stackLimit"] = 16;
  b["failIfExtra"] = true;
  b["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errs;
  if (!reader->parse(data, data + len, root, &errs)) {
    *why = "not JSON";
    return false;
  }
  if (!root->isObject()) {
    *why = "not an object";
    return false;
  }
  return true;
}

// Whole numbers only (a JSON 3.0 counts, 3.5 does not), within [lo, hi].
bool GetInt(const Json::Value& o, const char* key, int64_t lo, int64_t hi, int64_t* out,
            std::string* why, bool required = true) {
  const Json::Value& v = o[key];
  if (v.isNull() && !required) return true;
  if (!v.isIntegral()) {
    *why = std::string("\"") + key + "\" is not a whole number";
    return false;
  }
  // A whole number beyond int64 is out of every range here (asInt64 would throw).
  const bool beyond = !v.isInt64();
  const int64_t n = beyond ? 0 : v.asInt64();
  if (beyond || n < lo || n > hi) {
    *why = std::string("\"") + key + "\" out of range";
    return false;
  }
  *out = n;
  return true;
}

bool GetText(const Json::Value& o, const char* key, size_t max, std::string* out, std::string* why,
             bool required = true) {
  const Json::Value& v = o[key];
  if (v.isNull() && !required) return true;
  if (!v.isString()) {
    *why = std::string("\"") + key + "\" is not a text";
    return false;
  }
  std::string s = v.asString();
  if (s.size() > max || s.find('\0') != std::string::npos) {
    *why = std::string("\"") + key + "\" too long";
    return false;
  }
  *out = std::move(s);
  return true;
}

const int64_t kMaxSeq = INT64_MAX;

}  // namespace

bool SiteEvent::operator==(const SiteEvent& o) const {
  return seq == o.seq && space == o.space && state == o.state && plate == o.plate &&
         confidence == o.confidence && time_ms == o.time_ms && picture == o.picture;
}

bool IsValidId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLen) return false;
  for (unsigned char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string EventTopic(const std::string& camera) { return kPrefix + camera + "/ev"; }
std::string AckTopic(const std::string& camera) { return kPrefix + camera + "/ack"; }
std::string StatusTopic(const std::string& camera) { return kPrefix + camera + "/status"; }
std::string ZoneTopic(const std::string& zone) { return "site/v1/zone/" + zone; }
std::string SharedEventFilter(const std::string& group) {
  return "$share/" + group + "/site/v1/cam/+/ev";
}
std::string StatusFilter() { return "site/v1/cam/+/status"; }
std::string ZoneFilter() { return "site/v1/zone/+"; }

std::string CameraOfTopic(const std::string& topic, std::string* kind) {
  const size_t plen = sizeof(kPrefix) - 1;
  if (topic.compare(0, plen, kPrefix) != 0) return "";
  size_t slash = topic.find('/', plen);
  if (slash == std::string::npos) return "";
  std::string cam = topic.substr(plen, slash - plen);
  std::string k = topic.substr(slash + 1);
  if (!IsValidId(cam) || (k != "ev" && k != "ack" && k != "status")) return "";
  if (kind) *kind = k;
  return cam;
}

std::string EncodeBatch(const EventBatch& batch) {
  Json::Value root(Json::objectValue);
  root["cam"] = batch.camera;
  root["dropped_through"] = Json::UInt64(batch.dropped_through);
  Json::Value& evs = root["events"] = Json::Value(Json::arrayValue);
  for (const SiteEvent& e : batch.events) {
    Json::Value v(Json::objectValue);
    v["seq"] = Json::UInt64(e.seq);
    v["space"] = e.space;
    v["state"] = e.state;
    v["plate"] = e.plate;
    v["conf"] = e.confidence;
    v["t"] = Json::Int64(e.time_ms);
    v["pic"] = e.picture;
    evs.append(std::move(v));
  }
  return Compact(root);
}

bool DecodeBatch(const char* data, size_t len, EventBatch* out, std::string* why) {
  Json::Value root;
  if (!Parse(data, len, kMaxBatchBytes, &root, why)) return false;
  EventBatch b;
  int64_t n = 0;
  if (!GetText(root, "cam", kMaxIdLen, &b.camera, why)) return false;
  if (!IsValidId(b.camera)) {
    *why = "\"cam\" is not a camera id";
    return false;
  }
  if (!GetInt(root, "dropped_through", 0, kMaxSeq, &n, why, false)) return false;
  b.dropped_through = static_cast<uint64_t>(n);
  const Json::Value& evs = root["events"];
  if (!evs.isArray() || evs.size() > kMaxBatchEvents) {
    *why = "\"events\" is not an array of at most 64";
    return false;
  }
  uint64_t last = 0;
  for (const Json::Value& v : evs) {
    if (!v.isObject()) {
      *why = "an event is not an object";
      return false;
    }
    SiteEvent e;
    if (!GetInt(v, "seq", 1, kMaxSeq, &n, why)) return false;
    e.seq = static_cast<uint64_t>(n);
    if (e.seq <= last) {
      *why = "events out of order";
      return false;
    }
    last = e.seq;
    if (!GetInt(v, "space", 1, 3, &n, why)) return false;
    e.space = static_cast<int>(n);
    if (!GetInt(v, "state", 0, 3, &n, why)) return false;
    e.state = static_cast<int>(n);
    if (!GetInt(v, "conf", 0, 100, &n, why)) return false;
    e.confidence = static_cast<int>(n);
    if (!GetInt(v, "t", 0, kMaxSeq, &n, why)) return false;
    e.time_ms = n;
    if (!GetText(v, "plate", kMaxPlateBytes, &e.plate, why)) return false;
    if (!GetText(v, "pic", kMaxPictureBytes, &e.picture, why)) return false;
    b.events.push_back(std::move(e));
  }
  *out = std::move(b);
  return true;
}

std::string EncodeAck(const Ack& ack) {
  Json::Value root(Json::objectValue);
  root["ack"] = Json::UInt64(ack.ack);
  if (ack.resend_from) root["resend_from"] = Json::UInt64(ack.resend_from);
  return Compact(root);
}

bool DecodeAck(const char* data, size_t len, Ack* out, std::string* why) {
  Json::Value root;
  if (!Parse(data, len, 1024, &root, why)) return false;
  Ack a;
  int64_t n = 0;
  if (!GetInt(root, "ack", 0, kMaxSeq, &n, why)) return false;
  a.ack = static_cast<uint64_t>(n);
  n = 0;
  if (!GetInt(root, "resend_from", 0, kMaxSeq, &n, why, false)) return false;
  a.resend_from = static_cast<uint64_t>(n);
  *out = a;
  return true;
}

std::string EncodeStatus(const CameraStatus& s) {
  Json::Value root(Json::objectValue);
  root["online"] = s.online;
  if (s.online) {
    root["addr"] = s.addr;
    root["next_seq"] = Json::UInt64(s.next_seq);
    root["held"] = Json::UInt64(s.held);
    root["lost"] = Json::UInt64(s.lost);
    root["t"] = Json::Int64(s.time_ms);
  }
  return Compact(root);
}

std::string OfflineStatus() { return EncodeStatus(CameraStatus{}); }

bool DecodeStatus(const char* data, size_t len, CameraStatus* out, std::string* why) {
  Json::Value root;
  if (!Parse(data, len, 4096, &root, why)) return false;
  if (!root["online"].isBool()) {
    *why = "\"online\" is not true or false";
    return false;
  }
  CameraStatus s;
  s.online = root["online"].asBool();
  int64_t n = 0;
  if (!GetText(root, "addr", 255, &s.addr, why, false)) return false;
  if (!GetInt(root, "next_seq", 0, kMaxSeq, &n, why, false)) return false;
  s.next_seq = static_cast<uint64_t>(n);
  n = 0;
  if (!GetInt(root, "held", 0, kMaxSeq, &n, why, false)) return false;
  s.held = static_cast<uint64_t>(n);
  n = 0;
  if (!GetInt(root, "lost", 0, kMaxSeq, &n, why, false)) return false;
  s.lost = static_cast<uint64_t>(n);
  n = 0;
  if (!GetInt(root, "t", 0, kMaxSeq, &n, why, false)) return false;
  s.time_ms = n;
  *out = s;
  return true;
}

std::string EncodeZoneCount(const ZoneCount& c) {
  Json::Value root(Json::objectValue);
  root["zone"] = c.zone;
  root["level"] = c.level;
  root["free"] = Json::Int64(c.free);
  root["total"] = Json::Int64(c.total);
  root["t"] = Json::Int64(c.time_ms);
  return Compact(root);
}

bool DecodeZoneCount(const char* data, size_t len, ZoneCount* out, std::string* why) {
  Json::Value root;
  if (!Parse(data, len, 4096, &root, why)) return false;
  ZoneCount c;
  if (!GetText(root, "zone", kMaxIdLen, &c.zone, why)) return false;
  if (!GetText(root, "level", kMaxIdLen, &c.level, why, false)) return false;
  if (!GetInt(root, "free", 0, kMaxSeq, &c.free, why)) return false;
  if (!GetInt(root, "total", 0, kMaxSeq, &c.total, why)) return false;
  if (!GetInt(root, "t", 0, kMaxSeq, &c.time_ms, why, false)) return false;
  if (c.free > c.total) {
    *why = "\"free\" above \"total\"";
    return false;
  }
  *out = c;
  return true;
}

std::string PlateKey(const std::string& plate) {
  std::string key;
  key.reserve(plate.size());
  for (unsigned char c : plate) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    switch (c) {
      case ' ':
      case '.':
      case '-':
      case '\t':
        continue;
      case 'O':
        c = '0';
        break;
      case 'I':
        c = '1';
        break;
      case 'B':
        c = '8';
        break;
      case 'S':
        c = '5';
        break;
      case 'Z':
        c = '2';
        break;
      default:
        break;
    }
    key.push_back(static_cast<char>(c));
  }
  return key;
}

}  // namespace siteproto
