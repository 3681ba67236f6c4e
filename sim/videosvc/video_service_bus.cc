// The video service's requests on the bus: settings, pictures, triggers.
#include <string.h>

#include "kvdb.h"
#include "kxlogging.h"
#include "styled_json.h"
#include "video_service.h"

namespace videosvc {

namespace {

const char kRecDisKey[] = "AVS_REC_DIS_CFG";

Json::Value Reply(int state, const char* text, const std::string& type) {
  Json::Value reply;
  reply["state"] = state;
  reply["error_msg"] = text;
  reply["type"] = type;
  return reply;
}

std::string Done(const std::string& type, const Json::Value& body = Json::Value()) {
  Json::Value reply = Reply(200, "All done", type);
  if (!body.isNull()) reply["body"] = body;
  return jsontext::StyledJson(reply);
}

std::string Refused(const std::string& type) {
  return jsontext::StyledJson(Reply(404, "set error", type));
}

// The document of a set request: the body as posted, or its "body" member
// when a page wraps it as {"type", "body"}.
const Json::Value& Document(const Json::Value& request, const char* member) {
  if (request.isObject() && !request.isMember(member) && request["body"].isObject()) {
    return request["body"];
  }
  return request;
}

void KeepValue(const char*, int, const char* value, int len, void* user) {
  static_cast<std::string*>(user)->assign(value, static_cast<size_t>(len));
}

}  // namespace

void VideoService::OnBusMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  auto* self = static_cast<VideoService*>(user);
  const std::string data(msg->data, msg->data_size);
  if (msg->type == DP_MSG_KIND_REQUEST) {
    const std::string reply = self->HandleRequest(msg->name, data);
    KX_LOG(KX_LOG_INFO) << "answered " << msg->name;
    DpClient_SendDpReply(msg->name, 0, msg->id, reply.data(), static_cast<int>(reply.size()));
  } else if (msg->type == DP_MSG_KIND_NORMAL) {
    self->OnOneWay(msg->name, data);
  }
}

void VideoService::OnOneWay(const std::string& name, const std::string& data) {
  if (name == "AVS_BROADCAST_MESSAGE") {
    PublishNow();
    return;
  }
  Json::Value request;
  if (name == "AVS_REQUEST_MESSAGE" && jsontext::ParseJson(data, &request) && request.isObject() &&
      request["type"] == "avs_parking_trigger") {
    PublishNow();
  }
}

std::string VideoService::HandleSetting(AreaSettings::Kind kind, const std::string& name,
                                        const Json::Value& request) {
  static const char* const kMembers[] = {"parkingareacfg", "splitlinecfg", "osdcfg"};
  std::string why;
  if (!settings_.Set(kind, Document(request, kMembers[kind]), &why)) {
    KX_LOG(KX_LOG_ERROR) << name << " refused: " << why;
    return Refused(name);
  }
  QueueChanges();
  return Done(name);
}

std::string VideoService::HandleAvsRequest(const Json::Value& request) {
  const std::string type = request.isObject() ? request["type"].asString() : "";
  if (type == "get_rec_dis") {
    Json::Value body;
    body["mode"] = rec_dis_mode_;
    body["model"] = rec_dis_mode_;
    return Done(type, body);
  }
  if (type == "set_rec_dis") {
    const Json::Value& b = request["body"];
    const Json::Value& v = b.isMember("mode") ? b["mode"] : b["model"];
    if (!v.isInt() || v.asInt() < 0 || v.asInt() > 6) return Refused(type);
    Json::Value doc;
    doc["mode"] = v.asInt();
    const std::string text = jsontext::StyledJson(doc);
    if (Kvdb_SetKey(kRecDisKey, sizeof kRecDisKey - 1, text.data(),
                    static_cast<int>(text.size())) == -1) {
      return Refused(type);
    }
    rec_dis_mode_ = v.asInt();
    return Done(type);
  }
  if (type == "avs_parking_trigger") {
    PublishNow();
    return Done(type);
  }
  return jsontext::StyledJson(Reply(403, "error type", type));
}

std::string VideoService::HandleRequest(const std::string& name, const std::string& data) {
  Json::Value request;
  const bool empty = data.find_first_not_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
  const bool parsed = !empty && jsontext::ParseJson(data, &request);
  if (!empty && !parsed) return Refused(name);
  try {
    if (name == "AVS_GET_PARKING_AREA_CFG")
      return Done(name, settings_.Get(AreaSettings::kParkingArea));
    if (name == "AVS_GET_SPLIT_LINE_CFG")
      return Done(name, settings_.Get(AreaSettings::kSplitLine));
    if (name == "AVS_GET_OSD_CFG") return Done(name, settings_.Get(AreaSettings::kOsd));
    if (name == "AVS_SET_PARKING_AREA_CFG")
      return HandleSetting(AreaSettings::kParkingArea, name, request);
    if (name == "AVS_SET_SPLIT_LINE_CFG")
      return HandleSetting(AreaSettings::kSplitLine, name, request);
    if (name == "AVS_SET_OSD_CFG") return HandleSetting(AreaSettings::kOsd, name, request);
    if (name == "AVS_TRIGGER_IMAGE") {
      const std::string path = TakePicture();
      if (path.empty()) return Refused(name);
      Json::Value body;
      body["imagePath"] = path;
      return Done(name, body);
    }
    if (name == "AVS_REQUEST_MESSAGE") {
      return HandleAvsRequest(request);
    }
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << name << ": " << e.what();
  }
  return Refused(name);
}

void VideoService::LoadRecDisMode() {
  std::string text;
  Json::Value doc;
  if (Kvdb_GetKeyAbsolutely(kRecDisKey, sizeof kRecDisKey - 1, KeepValue, &text) > 0 &&
      jsontext::ParseJson(text, &doc) && doc["mode"].isInt()) {
    rec_dis_mode_ = doc["mode"].asInt();
  }
}

}  // namespace videosvc
