#include "bus_peer.h"

#include <chrono>

namespace testsupport {

namespace {

struct ReplySlot {
  bool ok = false;
  std::string data;
};

}  // namespace

BusPeer::~BusPeer() { Leave(); }

bool BusPeer::Join(const std::vector<std::string>& names) {
  if (DpClient_Init("127.0.0.1", 5291) != 1) return false;
  DpClient_Start(0);
  handle_ = DpClient_CreatePollHandle(OnMessage, this, OnStatus, nullptr, nullptr);
  if (handle_ == nullptr) return false;
  if (names.empty()) return true;
  std::vector<const char*> table;
  for (const std::string& n : names) table.push_back(n.c_str());
  return DpClient_HdlAddListenMessage(handle_, table.data(), static_cast<int>(table.size())) == 1;
}

void BusPeer::Leave() {
  if (handle_ == nullptr) return;
  DpClient_Stop();
  handle_ = nullptr;
}

void BusPeer::OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  static_cast<BusPeer*>(user)->received_.push_back(
      Message{msg->name, std::string(msg->data, msg->data_size)});
}

void BusPeer::OnStatus(DpPollHandle handle, unsigned int status, void*) {
  if (status == DP_STATUS_DISCONNECTED) DpClient_HdlReConnect(handle);
}

void BusPeer::OnReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  ReplySlot* slot = static_cast<ReplySlot*>(user);
  slot->ok = msg->type != DP_MSG_KIND_FAILED;
  slot->data.assign(msg->data, msg->data_size);
}

BusPeer::Reply BusPeer::Request(const std::string& name, const std::string& data, int timeout_ms) {
  ReplySlot slot;
  int r = DpClient_SendDpRequest(name.c_str(), 0, data.data(), static_cast<int>(data.size()),
                                 OnReply, &slot, timeout_ms);
  Reply reply;
  reply.ok = r == 1 && slot.ok;
  reply.data = slot.data;
  return reply;
}

Json::Value BusPeer::Command(const std::string& type, const Json::Value& body,
                             const std::string& name) {
  Reply r = Request(name, RequestText(type, body));
  return r.ok ? ParseJsonText(r.data) : Json::Value();
}

bool BusPeer::Send(const std::string& name, const std::string& data) {
  return DpClient_SendDpMessage(name.c_str(), 0, data.data(), static_cast<int>(data.size())) != 0;
}

void BusPeer::Poll(int ms) {
  if (handle_ != nullptr) DpClient_PollDpMessage(handle_, ms);
}

bool BusPeer::WaitMessage(const std::string& name, int timeout_ms, std::string* data,
                          const std::string& contains) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if (it->name != name) continue;
      if (!contains.empty() && it->data.find(contains) == std::string::npos) continue;
      if (data) *data = it->data;
      received_.erase(it);
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    Poll(10);
  }
}

void BusPeer::Drain(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) Poll(10);
  received_.clear();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Json::Value ParseJsonText(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  if (!reader.parse(text, v, false)) return Json::Value();
  return v;
}

std::string RequestText(const std::string& type, const Json::Value& body) {
  Json::Value req;
  req["type"] = type;
  if (!body.isNull()) req["body"] = body;
  Json::StyledWriter writer;
  return writer.write(req);
}
#pragma GCC diagnostic pop

}  // namespace testsupport
