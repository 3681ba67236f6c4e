#include "system_service.h"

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

}  // namespace

SystemService::SystemService(const Json::Value& settings) : settings_(settings) {}

bool SystemService::LoadSettings(const std::string& path, Json::Value* out) {
  std::ifstream in(path);
  if (!in) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "settings file " << path << " cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!Parse(text.str(), out) || !out->isObject() || !(*out)["user"].isString() ||
      !(*out)["password"].isString()) {
    CKxLogStream(3, __FILE__, __LINE__, 0)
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
      const char* const fields[] = {"devicename"};
      reply = parsed ? SetFields(Args(req), fields, 1) : Status(402, "request data is not json");
    } else if (name == "SYS_GET_DEVICE_IP") {
      reply = Done(NetBody());
    } else if (name == "SYS_SET_DEVICE_IP") {
      reply =
          parsed ? SetFields(Args(req), kNetFields, 4) : Status(402, "request data is not json");
    } else if (name == "SYS_GET_DEVICE_INFO") {
      Json::Value body;
      for (const char* f : {"devicename", "model", "serial", "version", "mac"}) {
        body[f] = settings_[f];
      }
      reply = Done(body);
    } else if (name == "SYS_GET_DEVICE_TIME") {
      reply = Done(TimeBody());
    } else if (name == "SYS_SET_DEVICE_TIME") {
      reply = Done();  // the simulated camera keeps the host's clock
    } else if (name == "SYS_GET_DEVICE_CURRENT_STATE_CFG") {
      Json::Value body;
      body["online"] = 1;
      body["uptime"] = static_cast<Json::UInt>(clock() / CLOCKS_PER_SEC);
      reply = Done(body);
    } else {
      reply = Status(403, "error type");
    }
  } catch (const std::exception& e) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << name << ": " << e.what();
    reply = Status(404, "set error");
  }
  return Styled(reply);
}

Json::Value SystemService::HandleSysRequest(const std::string& type, const Json::Value& body) {
  if (type == "check_user_pass") {
    bool ok = body.isObject() && body["user"].isString() && body["password"].isString() &&
              body["user"] == settings_["user"] && body["password"] == settings_["password"];
    CKxLogStream(1, __FILE__, __LINE__, 0) << "check_user_pass: " << (ok ? "right" : "wrong");
    return ok ? Done() : Status(400, "user or password error");
  }
  if (type == "get_user_pass") {
    Json::Value out;
    out["user"] = settings_["user"];
    out["password"] = settings_["password"];
    return Done(out);
  }
  if (type == "get_device_net") return Done(NetBody());
  if (type == "set_device_net") return SetFields(body, kNetFields, 4);
  if (type == "set_device_time") return Done();
  return Status(403, "error type");
}

Json::Value SystemService::NetBody() const {
  Json::Value body;
  for (const char* f : kNetFields) body[f] = settings_[f];
  body["mac"] = settings_["mac"];
  return body;
}

Json::Value SystemService::TimeBody() const {
  time_t now = time(nullptr);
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
  return Done();
}

}  // namespace syssvc
