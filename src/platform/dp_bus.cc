#include "dp_bus.h"

namespace platform {

namespace {

// Receives the outcome of a synchronous request; runs before Request returns.
struct RequestOutcome {
  bool replied = false;
  std::string* reply;
};

void OnRequestOutcome(DpPollHandle, const _TagDpMsg* msg, void* user) {
  RequestOutcome* outcome = static_cast<RequestOutcome*>(user);
  if (msg->type != DP_MSG_KIND_REPLY) return;
  outcome->replied = true;
  if (outcome->reply != nullptr) outcome->reply->assign(msg->data, msg->data_size);
}

}  // namespace

bool DpBus::Join(const char* host, unsigned short port, const char* const* names, int count,
                 MessageFn on_message, StatusFn on_status, void* user) {
  names_ = names;
  name_count_ = count;
  on_message_ = on_message;
  on_status_ = on_status;
  user_ = user;
  DpClient_Init(host, port);
  DpClient_Start(0);
  handle_ = DpClient_CreatePollHandle(OnDpMsgCallBack, this, OnDpStatusCallBack, nullptr, nullptr);
  if (handle_ == nullptr) return false;
  Listen();
  return true;
}

bool DpBus::Listen() {
  listening_ =
      DpClient_HdlAddListenMessage(handle_, const_cast<const char**>(names_), name_count_) == 1;
  return listening_;
}

bool DpBus::Reconnect() {
  if (handle_ == nullptr || DpClient_HdlReConnect(handle_) != 1) return false;
  Listen();
  return true;
}

void DpBus::Leave() {
  if (role_ == ClientRole::kOwner) DpClient_Stop();
  handle_ = nullptr;
}

kxconn::EVT_LOOP* DpBus::EventLoop() {
  return handle_ == nullptr ? nullptr : DpClient_GetEvtLoopFromPoll(handle_);
}

int DpBus::Poll(int ms) { return DpClient_PollDpMessage(handle_, ms); }

bool DpBus::Send(const char* name, const char* data, size_t len) {
  return DpClient_SendDpMessage(name, 0, data, static_cast<int>(len)) == 1;
}

bool DpBus::Reply(const _TagDpMsg& request, const char* data, size_t len) {
  return ReplyTo(request.name, request.id, data, len);
}

bool DpBus::ReplyTo(const char* name, uint32_t id, const char* data, size_t len) {
  return DpClient_SendDpReply(name, 0, id, data, static_cast<int>(len)) == 1;
}

Bus::RequestResult DpBus::Request(const char* name, const char* data, size_t len, int timeout_ms,
                                  std::string* reply) {
  RequestOutcome outcome;
  outcome.reply = reply;
  if (DpClient_SendDpRequest(name, 0, data, static_cast<int>(len), OnRequestOutcome, &outcome,
                             timeout_ms) != 1) {
    return RequestResult::kNotSent;
  }
  return outcome.replied ? RequestResult::kReplied : RequestResult::kNoReply;
}

void DpBus::OnDpMsgCallBack(DpPollHandle, const _TagDpMsg* msg, void* user) {
  DpBus* self = static_cast<DpBus*>(user);
  self->on_message_(msg, self->user_);
}

void DpBus::OnDpStatusCallBack(DpPollHandle, unsigned int status, void* user) {
  DpBus* self = static_cast<DpBus*>(user);
  if (self->on_status_ != nullptr) self->on_status_(status, self->user_);
}

}  // namespace platform
