#include "api_handler.h"

#include <json/json.h>

#include <cctype>
#include <set>

#include "history.h"
#include "site_protocol.h"
#include "zone_counter.h"

namespace sitehub {
namespace {

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

ApiReply Reply(int status, const Json::Value& v) { return {status, Text(v)}; }

ApiReply Error(int status, const std::string& why) {
  Json::Value v;
  v["error"] = why;
  return Reply(status, v);
}

ApiReply DbError(Storage* storage) { return Error(500, "database: " + storage->error()); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      *out += ' ';
    } else if (in[i] == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      *out += in[i];
    }
  }
  return true;
}

// A decimal integer of at most 18 digits (an optional leading '-').
bool Integer(const std::string& s, int64_t* out) {
  size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (s.size() == i || s.size() - i > 18) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = s[0] == '-' ? -v : v;
  return true;
}

Json::Value Int(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }

// The picture's URL on its camera: the path percent-encoded but for
// [A-Za-z0-9/._~-]; "" without an address or a picture.
std::string PictureUrl(const std::string& addr, const std::string& pic) {
  if (addr.empty() || pic.empty()) return "";
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "http://" + addr + "/";
  for (size_t i = pic[0] == '/' ? 1 : 0; i < pic.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(pic[i]);
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '~' || c == '-') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace

bool ParseQuery(const std::string& query, std::map<std::string, std::string>* out) {
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t amp = query.find('&', pos);
    std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = part.find('=');
    std::string key, value;
    if (!Decode(part.substr(0, eq), &key) ||
        !Decode(eq == std::string::npos ? "" : part.substr(eq + 1), &value))
      return false;
    if (!key.empty()) (*out)[key] = value;
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return true;
}

ApiReply ApiHandler::Handle(const std::string& method, const std::string& target, Storage* storage,
                            int64_t now_ms) const {
  size_t qm = target.find('?');
  std::string path = target.substr(0, qm);
  Query q;
  if (qm != std::string::npos && !ParseQuery(target.substr(qm + 1), &q))
    return Error(400, "bad escape in the query");
  if (path.rfind("/api/", 0) != 0) return Error(404, "no such resource");
  if (method != "GET") return Error(405, "only GET");
  if (path == "/api/zones") return Zones(storage);
  if (path == "/api/spaces") return Spaces(q, storage);
  if (path == "/api/find") return Find(q, storage);
  if (path == "/api/history") return History(q, storage);
  if (path == "/api/cameras") return Cameras(storage);
  if (path == "/api/health") return Health(storage, now_ms);
  return Error(404, "no such resource");
}

ApiReply ApiHandler::Zones(Storage* storage) const {
  ZoneCounter counter(site_);
  Json::Value zones(Json::arrayValue);
  for (const SiteZone& z : site_.zones) {
    std::vector<SpaceRow> rows;
    if (!storage->SpacesOfZone(z.name, &rows)) return DbError(storage);
    siteproto::ZoneCount c = counter.Count(z.name, rows);
    Json::Value v;
    v["zone"] = z.name;
    v["level"] = z.level;
    v["free"] = Int(c.free);
    v["total"] = Int(c.total);
    zones.append(v);
  }
  Json::Value out;
  out["zones"] = zones;
  return Reply(200, out);
}

ApiReply ApiHandler::Spaces(const Query& q, Storage* storage) const {
  auto it = q.find("zone");
  if (it == q.end()) return Error(400, "zone missing");
  const SiteZone* zone = site_.FindZone(it->second);
  if (!zone) return Error(400, "unknown zone");
  std::vector<SpaceRow> rows;
  if (!storage->SpacesOfZone(zone->name, &rows)) return DbError(storage);
  std::map<std::string, std::string> addr;
  if (!Addresses(storage, &addr)) return DbError(storage);
  std::map<SpaceKey, const SpaceRow*> by_key;
  for (const SpaceRow& r : rows) by_key[{r.camera, r.space}] = &r;
  Json::Value spaces(Json::arrayValue);
  for (const SiteSpace* s : site_.SpacesOfZone(zone->name)) {
    Json::Value v;
    v["camera"] = s->camera;
    v["space"] = s->space;
    v["name"] = s->name;
    v["x"] = Int(s->x);
    v["y"] = Int(s->y);
    auto r = by_key.find({s->camera, s->space});
    // A space that never reported has a null state.
    v["state"] = r == by_key.end() ? Json::Value() : Json::Value(r->second->state);
    v["plate"] = r == by_key.end() ? "" : r->second->plate;
    v["since"] = r == by_key.end() ? Json::Value() : Int(r->second->since_ms);
    v["picture"] = r == by_key.end() ? "" : PictureUrl(addr[s->camera], r->second->picture);
    spaces.append(v);
  }
  Json::Value out;
  out["zone"] = zone->name;
  out["level"] = zone->level;
  out["spaces"] = spaces;
  return Reply(200, out);
}

bool ApiHandler::Addresses(Storage* storage, std::map<std::string, std::string>* out) const {
  std::vector<CameraRow> cams;
  if (!storage->Cameras(&cams)) return false;
  for (const SiteCamera& c : site_.cameras) (*out)[c.id] = c.addr;
  for (const CameraRow& c : cams)
    if (!c.addr.empty()) (*out)[c.camera] = c.addr;  // the camera's own word is newer
  return true;
}

ApiReply ApiHandler::Find(const Query& q, Storage* storage) const {
  auto it = q.find("plate");
  if (it == q.end()) return Error(400, "plate missing");
  if (it->second.size() > siteproto::kMaxPlateBytes) return Error(400, "plate too long");
  std::string key = siteproto::PlateKey(it->second);
  if (key.empty()) return Error(400, "plate empty");
  std::vector<EventRow> found;
  if (!storage->FindPlate(key, kFindLimit, &found)) return DbError(storage);
  std::map<std::string, std::string> addr;
  if (!Addresses(storage, &addr)) return DbError(storage);
  Json::Value results(Json::arrayValue);
  for (const EventRow& e : found) {
    Json::Value v;
    const SiteSpace* sp = site_.FindSpace(e.camera, e.space);
    const SiteZone* zone = sp ? site_.FindZone(sp->zone) : nullptr;
    v["camera"] = e.camera;
    v["space"] = e.space;
    v["name"] = sp ? sp->name : "";
    v["zone"] = sp ? sp->zone : "";
    v["level"] = zone ? zone->level : "";
    v["state"] = e.state;
    v["plate"] = e.plate;
    v["time"] = Int(e.time_ms);
    v["picture"] = PictureUrl(addr[e.camera], e.picture);
    SpaceRow now;
    bool known = false;
    if (!storage->Space(e.camera, e.space, &now, &known)) return DbError(storage);
    v["parked"] = known && now.state != siteproto::kFree &&
                  siteproto::PlateKey(now.plate) == e.plate_key && now.seq >= e.seq;
    results.append(v);
  }
  Json::Value out;
  out["plate"] = it->second;
  out["results"] = results;
  return Reply(200, out);
}

ApiReply ApiHandler::History(const Query& q, Storage* storage) const {
  auto zi = q.find("zone"), fi = q.find("from"), ti = q.find("to"), bi = q.find("bin");
  if (zi == q.end() || fi == q.end() || ti == q.end()) return Error(400, "zone, from, to needed");
  const SiteZone* zone = site_.FindZone(zi->second);
  if (!zone) return Error(400, "unknown zone");
  int64_t from = 0, to = 0, bin_s = 1800;
  if (!Integer(fi->second, &from) || !Integer(ti->second, &to) || from < 0 || to <= from)
    return Error(400, "from and to must be times in ms with from < to");
  if (bi != q.end() && (!Integer(bi->second, &bin_s) || bin_s < 1 || bin_s > 366 * 86400))
    return Error(400, "bin must be 1 to 31622400 seconds");
  int64_t bin_ms = bin_s * 1000;
  if ((to - from + bin_ms - 1) / bin_ms > kMaxBins) return Error(400, "more than 10000 bins");
  std::vector<SpaceKey> keys;
  std::map<SpaceKey, int> initial;
  for (const SiteSpace* s : site_.SpacesOfZone(zone->name)) {
    keys.push_back({s->camera, s->space});
    int state = 0;
    bool found = false;
    if (!storage->StateBefore(s->camera, s->space, from, &state, &found)) return DbError(storage);
    if (found) initial[keys.back()] = state;
  }
  std::vector<EventRow> events;
  if (!storage->ZoneEvents(zone->name, from, to, &events)) return DbError(storage);
  Json::Value bins(Json::arrayValue);
  for (const HistoryBin& b : BinHistory(keys, initial, events, from, to, bin_ms)) {
    Json::Value v;
    v["start"] = Int(b.start_ms);
    v["end"] = Int(b.end_ms);
    v["occupied"] = Int(b.occupied);
    v["entries"] = Int(b.entries);
    v["exits"] = Int(b.exits);
    bins.append(v);
  }
  Json::Value out;
  out["zone"] = zone->name;
  out["total"] = static_cast<Json::UInt>(keys.size());
  out["bin"] = Int(bin_s);
  out["occupied_at"] = "end";
  out["bins"] = bins;
  return Reply(200, out);
}

ApiReply ApiHandler::Cameras(Storage* storage) const {
  std::vector<CameraRow> rows;
  if (!storage->Cameras(&rows)) return DbError(storage);
  std::map<std::string, CameraRow> by_id;
  for (const CameraRow& r : rows) by_id[r.camera] = r;
  Json::Value cams(Json::arrayValue);
  for (const SiteCamera& c : site_.cameras) {
    CameraRow r = by_id.count(c.id) ? by_id[c.id] : CameraRow();
    Json::Value v;
    v["camera"] = c.id;
    v["online"] = r.online;
    v["addr"] = r.addr.empty() ? c.addr : r.addr;
    v["last_event"] = Int(r.last_event_ms);
    v["acked"] = static_cast<Json::UInt64>(r.acked);
    v["lost"] = Int(r.lost);
    v["held"] = Int(r.held);
    cams.append(v);
  }
  Json::Value out;
  out["cameras"] = cams;
  return Reply(200, out);
}

int64_t ApiHandler::EventCount(Storage* storage, int64_t now_ms) const {
  {
    std::lock_guard<std::mutex> lock(count_mu_);
    if (count_ >= kCountCacheFrom && now_ms - counted_at_ < kCountCacheMs) return count_;
  }
  int64_t n = storage->EventCount();
  std::lock_guard<std::mutex> lock(count_mu_);
  count_ = n;
  counted_at_ = now_ms;
  return n;
}

ApiReply ApiHandler::Health(Storage* storage, int64_t now_ms) const {
  Json::Value out;
  out["events_per_second"] = stats_.EventsPerSecond(now_ms);
  out["database_bytes"] = Int(storage->DatabaseBytes());
  out["events_stored"] = Int(EventCount(storage, now_ms));
  out["queue"] = Int(stats_.QueueLength());
  out["stored_here"] = Int(stats_.StoredTotal());  // by this instance since its start
  // Bad input refused or not counted twice, by reason; the other counters apart.
  static const std::set<std::string> kRejected = {"bad_topic",        "duplicate",     "malformed",
                                                  "malformed_status", "out_of_order",  "oversized",
                                                  "queue_full",       "unknown_camera"};
  Json::Value rejected(Json::objectValue), counts(Json::objectValue);
  for (const std::string& r : kRejected) rejected[r] = 0;
  for (const auto& c : stats_.Counts())
    (kRejected.count(c.first) ? rejected : counts)[c.first] = Int(c.second);
  out["rejected"] = rejected;
  out["counts"] = counts;
  return Reply(200, out);
}

}  // namespace sitehub
