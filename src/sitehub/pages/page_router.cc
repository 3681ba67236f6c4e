#include "page_router.h"

#include <memory>
#include <utility>

#include "api_handler.h"
#include "password_hash.h"

namespace sitehub {
namespace {

const char kCookie[] = "sitehub_session";

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

bool Parse(const std::string& text, Json::Value* v) {
  std::string errs;
  std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
  return r->parse(text.data(), text.data() + text.size(), v, &errs);
}

PageAnswer Json200(const Json::Value& v) { return {200, "application/json", Text(v), "", false}; }

PageAnswer Error(int status, const std::string& why) {
  Json::Value v;
  v["error"] = why;
  return {status, "application/json", Text(v), "", false};
}

std::string Escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Member(const Json::Value& v, const char* name) {
  return v.isObject() && v[name].isString() ? v[name].asString() : "";
}

}  // namespace

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    std::string part = header.substr(pos, end == std::string::npos ? end : end - pos);
    size_t first = part.find_first_not_of(' ');
    size_t eq = part.find('=');
    if (first != std::string::npos && eq != std::string::npos &&
        part.substr(first, eq - first) == name)
      return part.substr(eq + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

PageRouter::PageRouter(const SiteFile& site, const StaticFiles& files, Api api, Pictures pictures,
                       Sleep sleep)
    : site_(site),
      files_(files),
      api_(std::move(api)),
      pictures_(std::move(pictures)),
      sleep_(std::move(sleep)) {}

std::string PageRouter::UserOf(const PageRequest& req, int64_t now_ms) {
  std::string token = CookieValue(req.cookie, kCookie);
  return token.empty() ? "" : sessions_.Find(token, now_ms);
}

PageAnswer PageRouter::Handle(const PageRequest& req, int64_t now_ms) {
  size_t qm = req.target.find('?');
  std::string path = req.target.substr(0, qm);
  std::map<std::string, std::string> q;
  if (qm != std::string::npos && !ParseQuery(req.target.substr(qm + 1), &q))
    return Error(400, "bad escape in the query");
  if (req.method == "POST" && path == "/login") return Login(req, now_ms);
  if (req.method == "POST" && path == "/logout") return Logout(req);
  if (req.method != "GET") return Error(405, "method not allowed");
  if (path.rfind("/api/", 0) != 0) return File(path);
  if (path == "/api/kiosk/find") return KioskFind(q, req.peer, now_ms);
  if (path == "/api/kiosk/plan") return KioskPlan(q);
  if (path == "/api/health") {
    auto r = api_("GET", req.target);
    return {r.first, "application/json", r.second, "", false};
  }
  std::string user = UserOf(req, now_ms);
  if (user.empty()) return Error(401, "login needed");
  if (path == "/api/session") {
    Json::Value v;
    v["user"] = user;
    return Json200(v);
  }
  if (path == "/api/site") return Site();
  if (path == "/api/pictures") return PicturesOfCameras();
  if (path == "/api/events") return {200, "text/event-stream", "", "", true};
  auto r = api_("GET", req.target);
  return {r.first, "application/json", r.second, "", false};
}

PageAnswer PageRouter::Login(const PageRequest& req, int64_t now_ms) {
  Json::Value in;
  std::string name, password;
  if (Parse(req.body, &in)) {
    name = Member(in, "user");
    password = Member(in, "password");
  }
  const SiteUser* user = nullptr;
  for (const SiteUser& u : site_.users)
    if (u.name == name) user = &u;
  // An unknown user costs the same hash as a known one.
  static const std::string kDummySalt = PasswordHash::RandomHex(PasswordHash::kSaltBytes);
  bool good = PasswordHash::Check(password.empty() ? "-" : password, user ? user->salt : kDummySalt,
                                  user ? user->hash : "00") &&
              user && !password.empty();
  if (!good) {
    sleep_(throttle_.Failed(req.peer, now_ms));
    return Error(401, "wrong user or password");
  }
  throttle_.Succeeded(req.peer);
  std::string token = sessions_.Create(user->name, now_ms);
  if (token.empty()) return Error(500, "no random numbers");
  Json::Value v;
  v["user"] = user->name;
  PageAnswer a = Json200(v);
  a.set_cookie = std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
  return a;
}

PageAnswer PageRouter::Logout(const PageRequest& req) {
  std::string token = CookieValue(req.cookie, kCookie);
  if (!token.empty()) sessions_.Remove(token);
  PageAnswer a = Json200(Json::Value(Json::objectValue));
  a.set_cookie = std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
  return a;
}

PageAnswer PageRouter::KioskFind(const std::map<std::string, std::string>& q,
                                 const std::string& peer, int64_t now_ms) {
  auto it = q.find("plate");
  if (it == q.end()) return Error(400, "plate missing");
  if (!kiosk_limit_.Allow(peer, now_ms)) return Error(429, "too many searches, wait a little");
  auto r = api_("GET", "/api/find?plate=" + Escape(it->second));
  Json::Value found;
  if (r.first != 200 || !Parse(r.second, &found))
    return {r.first, "application/json", r.second, "", false};
  Json::Value results(Json::arrayValue);
  std::map<std::string, bool> seen;  // one candidate per space
  for (const Json::Value& e : found["results"]) {
    if (!e["parked"].asBool() || results.size() >= static_cast<unsigned>(kKioskResults)) continue;
    const SiteSpace* sp = site_.FindSpace(e["camera"].asString(), e["space"].asInt());
    if (!sp || seen[sp->camera + "/" + std::to_string(sp->space)]) continue;
    seen[sp->camera + "/" + std::to_string(sp->space)] = true;
    Json::Value v;
    v["plate"] = e["plate"];
    v["level"] = e["level"];
    v["zone"] = e["zone"];
    v["name"] = e["name"];
    v["since"] = e["time"];
    v["picture"] = e["picture"];
    v["x"] = static_cast<Json::Int64>(sp->x);
    v["y"] = static_cast<Json::Int64>(sp->y);
    results.append(v);
  }
  Json::Value out;
  out["results"] = results;
  return Json200(out);
}

PageAnswer PageRouter::KioskPlan(const std::map<std::string, std::string>& q) const {
  auto it = q.find("level");
  if (it == q.end()) return Error(400, "level missing");
  for (const SiteLevel& l : site_.levels) {
    if (l.name != it->second) continue;
    Json::Value v, spaces(Json::arrayValue);
    v["level"] = l.name;
    v["width"] = static_cast<Json::Int64>(l.width);
    v["height"] = static_cast<Json::Int64>(l.height);
    for (const SiteSpace& s : site_.spaces) {
      const SiteZone* z = site_.FindZone(s.zone);
      if (!z || z->level != l.name) continue;
      Json::Value sv;
      sv["name"] = s.name;
      sv["zone"] = s.zone;
      sv["x"] = static_cast<Json::Int64>(s.x);
      sv["y"] = static_cast<Json::Int64>(s.y);
      spaces.append(sv);
    }
    v["spaces"] = spaces;
    return Json200(v);
  }
  return Error(404, "no such level");
}

PageAnswer PageRouter::Site() const {
  Json::Value v, levels(Json::arrayValue), zones(Json::arrayValue), signs(Json::arrayValue);
  for (const SiteLevel& l : site_.levels) {
    Json::Value lv;
    lv["level"] = l.name;
    lv["width"] = static_cast<Json::Int64>(l.width);
    lv["height"] = static_cast<Json::Int64>(l.height);
    levels.append(lv);
  }
  for (const SiteZone& z : site_.zones) {
    Json::Value zv;
    zv["zone"] = z.name;
    zv["level"] = z.level;
    zones.append(zv);
  }
  for (const SiteSign& s : site_.signs) {
    for (const auto& z : s.zones) {
      Json::Value sv;
      sv["sign"] = s.name;
      sv["zone"] = z.first;
      sv["addr"] = z.second;
      signs.append(sv);
    }
  }
  v["levels"] = levels;
  v["zones"] = zones;
  v["signs"] = signs;
  return Json200(v);
}

PageAnswer PageRouter::PicturesOfCameras() {
  auto r = api_("GET", "/api/cameras");
  Json::Value cams;
  if (r.first != 200 || !Parse(r.second, &cams))
    return {r.first, "application/json", r.second, "", false};
  std::map<std::string, std::string> addr;
  for (const Json::Value& c : cams["cameras"]) addr[c["camera"].asString()] = c["addr"].asString();
  Json::Value out(Json::objectValue);
  for (const auto& p : pictures_()) {
    const std::string& a = addr[p.first];
    std::string pic = !p.second.empty() && p.second[0] == '/' ? p.second.substr(1) : p.second;
    out[p.first] = a.empty() || pic.empty() ? "" : "http://" + a + "/" + pic;
  }
  Json::Value v;
  v["pictures"] = out;
  return Json200(v);
}

PageAnswer PageRouter::File(const std::string& path) const {
  PageAnswer a;
  a.status = files_.Get(path, &a.body, &a.content_type);
  if (a.status != 200) return Error(a.status, "no such file");
  return a;
}

}  // namespace sitehub
