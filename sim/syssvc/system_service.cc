#include "system_service.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "kxlogging.h"

namespace syssvc {

const char* const SystemService::kNames[] = {
    "SYS_REQUEST_MESSAGE", "HTTP_REQUEST_MESSAGE",
    "SYS_GET_DEVICE_NAME", "SYS_SET_DEVICE_NAME",
    "SYS_GET_DEVICE_IP",   "SYS_SET_DEVICE_IP",
    "SYS_GET_DEVICE_INFO", "SYS_GET_DEVICE_TIME",
    "SYS_SET_DEVICE_TIME", "SYS_GET_DEVICE_CURRENT_STATE_CFG"};
const int SystemService::kNameCount = sizeof(kNames) / sizeof(kNames[0]);

namespace {

const char* const kNetFields[] = {"deviceip", "netmask", "gateway", "dnsserver"};

Json::Value Status(int state, const char* text) {
  Json::Value reply;
  reply["state"] = state;
  reply["error_msg"] = text;
  return reply;
}

Json::Value Done(const Json::Value& body = Json::Value()) {
  Json::Value reply = Status(200, "All done");
  if (!body.isNull()) reply["body"] = body;
  return reply;
}

std::string Styled(const Json::Value& v) {
  Json::StyledWriter writer;
  return writer.write(v);
}

bool Parse(const std::string& text, Json::Value* out) {
  Json::Reader reader;
  try {
    return reader.parse(text.data(), text.data() + text.size(), *out, false);
  } catch (const std::exception&) {
    return false;
  }
}

// The arguments of a request posted by a page: either the object itself or
// its "body".
const Json::Value& Args(const Json::Value& req) {
  static const Json::Value kNull;
  if (!req.isObject()) return kNull;
  return req.isMember("body") ? req["body"] : req;
}

// True for a dotted-quad IPv4 address; *out gets it in host order.
bool Ipv4(const Json::Value& v, uint32_t* out) {
  struct in_addr a;
  if (!v.isString() || inet_pton(AF_INET, v.asCString(), &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

// A device name goes to the beacon module too, which takes at most 20 bytes.
bool GoodName(const Json::Value& v) {
  if (!v.isString() || v.asString().empty() || v.asString().size() > 20) return false;
  for (unsigned char c : v.asString()) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

SystemService::SystemService(const Json::Value& settings)
    : settings_(settings), started_(time(nullptr)) {}

SystemService::Changes SystemService::TakeChanges() {
  Changes c = changes_;
  changes_ = Changes();
  return c;
}

bool SystemService::SaveSettings(const std::string& path, const Json::Value& settings) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << Styled(settings);
    if (!out.flush()) {
      KX_LOG(KX_LOG_ERROR) << "cannot write " << tmp;
      return false;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    KX_LOG(KX_LOG_ERROR) << "rename " << tmp << ": " << strerror(errno);
    return false;
  }
  return true;
}

bool SystemService::LoadSettings(const std::string& path, Json::Value* out) {
  std::ifstream in(path);
  if (!in) {
    KX_LOG(KX_LOG_ERROR) << "settings file " << path << " cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!Parse(text.str(), out) || !out->isObject() || !(*out)["user"].isString() ||
      !(*out)["password"].isString()) {
    KX_LOG(KX_LOG_ERROR)
        << "settings file " << path << " needs a JSON object with \"user\" and \"password\"";
    return false;
  }
  return true;
}

std::string SystemService::Handle(const std::string& name, const std::string& data) {
  std::string text = data;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  Json::Value req;
  bool parsed = Parse(text, &req);
  Json::Value reply;
  try {
    if (name == "SYS_REQUEST_MESSAGE" || name == "HTTP_REQUEST_MESSAGE") {
      if (!parsed || !req.isObject()) return Styled(Status(402, "request data is not json"));
      std::string type = req["type"].asString();
      if (name == "HTTP_REQUEST_MESSAGE") {
        reply = type == "del_sdk_server" ? Done() : Status(403, "error type");
      } else {
        reply = HandleSysRequest(type, req["body"]);
      }
      reply["type"] = type;
    } else if (name == "SYS_GET_DEVICE_NAME") {
      Json::Value body;
      body["devicename"] = settings_["devicename"];
      reply = Done(body);
    } else if (name == "SYS_SET_DEVICE_NAME") {
      reply = parsed ? SetName(Args(req)) : Status(402, "request data is not json");
    } else if (name == "SYS_GET_DEVICE_IP") {
      reply = Done(NetBody());
    } else if (name == "SYS_SET_DEVICE_IP") {
      reply = parsed ? SetNet(Args(req)) : Status(402, "request data is not json");
    } else if (name == "SYS_GET_DEVICE_INFO") {
      Json::Value body;
      for (const char* f : {"devicename", "model", "serial", "version", "mac", "deviceip"}) {
        body[f] = settings_[f];
      }
      reply = Done(body);
    } else if (name == "SYS_GET_DEVICE_TIME") {
      reply = Done(TimeBody());
    } else if (name == "SYS_SET_DEVICE_TIME") {
      reply = parsed ? SetTime(Args(req)) : Status(402, "request data is not json");
    } else if (name == "SYS_GET_DEVICE_CURRENT_STATE_CFG") {
      Json::Value body;
      body["online"] = 1;
      body["uptime"] = static_cast<Json::UInt>(time(nullptr) - started_);
      reply = Done(body);
    } else {
      reply = Status(403, "error type");
    }
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << name << ": " << e.what();
    reply = Status(404, "set error");
  }
  return Styled(reply);
}

Json::Value SystemService::HandleSysRequest(const std::string& type, const Json::Value& body) {
  if (type == "check_user_pass") {
    bool ok = body.isObject() && body["user"].isString() && body["password"].isString() &&
              body["user"] == settings_["user"] && body["password"] == settings_["password"];
    KX_LOG(KX_LOG_INFO) << "check_user_pass: " << (ok ? "right" : "wrong");
    return ok ? Done() : Status(400, "user or password error");
  }
  if (type == "get_user_pass") {
    Json::Value out;
    out["user"] = settings_["user"];
    out["password"] = settings_["password"];
    return Done(out);
  }
  if (type == "get_device_net") return Done(NetBody());
  if (type == "set_device_net") return SetNet(body);
  if (type == "set_device_time") return SetTime(body);
  return Status(403, "error type");
}

Json::Value SystemService::NetBody() const {
  Json::Value body;
  for (const char* f : kNetFields) body[f] = settings_[f];
  body["mac"] = settings_["mac"];
  return body;
}

Json::Value SystemService::TimeBody() const {
  time_t now = time(nullptr) + settings_["time_offset_s"].asInt64();
  struct tm tm;
  localtime_r(&now, &tm);
  Json::Value t;
  t["d_year"] = tm.tm_year + 1900;
  t["d_mon"] = tm.tm_mon + 1;
  t["d_day"] = tm.tm_mday;
  t["d_hour"] = tm.tm_hour;
  t["d_min"] = tm.tm_min;
  t["d_sec"] = tm.tm_sec;
  Json::Value body;
  body["devicetime"] = t;
  return body;
}

// Stores the string members `fields` present in `body`; a member of another
// kind refuses the whole request.
Json::Value SystemService::SetFields(const Json::Value& body, const char* const* fields,
                                     int count) {
  if (!body.isObject()) return Status(404, "set error");
  for (int i = 0; i < count; ++i) {
    if (body.isMember(fields[i]) && !body[fields[i]].isString()) return Status(404, "set error");
  }
  for (int i = 0; i < count; ++i) {
    if (body.isMember(fields[i])) settings_[fields[i]] = body[fields[i]];
  }
  changes_.settings = true;
  return Done();
}

// The network settings as they would be after the request must form a usable
// interface: dotted-quad addresses, a contiguous mask, the gateway inside the
// device's subnet. Anything else is refused as a whole.
Json::Value SystemService::SetNet(const Json::Value& body) {
  if (!body.isObject()) return Status(404, "set error");
  Json::Value next = settings_;
  for (const char* f : kNetFields) {
    if (body.isMember(f)) next[f] = body[f];
  }
  uint32_t ip, mask, gw, dns;
  if (!Ipv4(next["deviceip"], &ip) || !Ipv4(next["netmask"], &mask) ||
      !Ipv4(next["gateway"], &gw) || !Ipv4(next["dnsserver"], &dns)) {
    return Status(404, "set error");
  }
  const bool contiguous = mask != 0 && ((~mask + 1) & ~mask) == 0;
  if (!contiguous || (ip & mask) != (gw & mask) || ip == gw) return Status(404, "set error");
  return SetFields(body, kNetFields, 4);
}

// Stores the name; the caller writes it where the business server reads it
// ("sys_device_name_value") and announces the change.
Json::Value SystemService::SetName(const Json::Value& body) {
  if (!body.isObject() || !GoodName(body["devicename"])) return Status(404, "set error");
  settings_["devicename"] = body["devicename"];
  changes_.settings = changes_.device_name = true;
  return Done();
}

// {"devicetime": {"d_year", "d_mon", "d_day", "d_hour", "d_min", "d_sec"}},
// local time; a date that does not exist is refused.
Json::Value SystemService::SetTime(const Json::Value& body) {
  const Json::Value& t = body.isObject() ? body["devicetime"] : Json::Value();
  const char* const names[] = {"d_year", "d_mon", "d_day", "d_hour", "d_min", "d_sec"};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    if (!t.isObject() || !t[names[i]].isInt()) return Status(404, "set error");
    v[i] = t[names[i]].asInt();
  }
  struct tm tm = {};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  tm.tm_isdst = -1;
  struct tm check = tm;
  const time_t when = mktime(&check);
  if (v[0] < 1970 || v[0] > 2037 || when == static_cast<time_t>(-1) || check.tm_mday != v[2] ||
      check.tm_mon != v[1] - 1 || check.tm_hour != v[3] || check.tm_min != v[4] ||
      check.tm_sec != v[5]) {
    return Status(404, "set error");
  }
  settings_["time_offset_s"] = static_cast<Json::Int64>(when - time(nullptr));
  changes_.settings = true;
  return Done();
}

}  // namespace syssvc
