// Request checking, the reply form and one-way JSON messages.
#include <string.h>

#include "business_server.h"
#include "json_text.h"
#include "kxlogging.h"

namespace businessserver {

const char kTextOk[] = "All done";
const char kTextBadData[] = "request data is Error";
const char kTextNotJson[] = "request data is not json";
const char kTextBadType[] = "error type";
const char kTextSetError[] = "set error";
const char kTextNoExtControl[] = "device don`t open external control";

void BusinessServer::SetReplyJsonStatus(Json::Value& reply, int state, std::string text) {
  reply["state"] = state;
  reply["error_msg"] = text;
}

int BusinessServer::CheckReqMsg(Json::Value& reply, Json::Value& request, const _TagDpMsg* msg) {
  // Unsigned wrap-around makes an empty request fail the same test.
  if (msg->data_size - 1u > kMaxRequestSize - 1u) {
    SetReplyJsonStatus(reply, kStateBadData, kTextBadData);
    return -1;
  }
  if (!ParseJson(msg->data, msg->data_size, &request)) {
    SetReplyJsonStatus(reply, kStateNotJson, kTextNotJson);
    return -1;
  }
  return 0;
}

void BusinessServer::SendJsonReply(const _TagDpMsg* msg, const Json::Value& reply) {
  std::string text = StyledJson(reply);
  bus_.Reply(*msg, text.data(), text.size());
}

void BusinessServer::SendJsonMessage(const char* name, const Json::Value& value) {
  std::string text = StyledJson(value);
  bus_.Send(name, text.data(), text.size());
}

void BusinessServer::OnDpListenMessage(const _TagDpMsg* msg) {
  KX_LOG(KX_LOG_INFO)
      << "BusinessServer OnDpListenMessage : " << msg->name;
  Json::Value request;
  if (!ParseJson(msg->data, msg->data_size, &request)) {
    KX_LOG(KX_LOG_ERROR) << "OnDpListenMessage Data is not Json";
    return;
  }
  try {
    std::string type = request["type"].asString();
    Json::Value body = request["body"];
    if (type == "send_ttyio_data") SendTtyioDataRequest(body);
    if (type == "set_ttyio_halt") ttyio_halt_ = body["halt"].asInt();
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::OnDpNameChanged(const _TagDpMsg* msg) {
  // The message carries nothing: the new name is read from the store.
  KX_LOG(KX_LOG_INFO)
      << "BusinessServer OnDpNameChanged : " << msg->name;
  UpdateIbcName();
}

}  // namespace businessserver
