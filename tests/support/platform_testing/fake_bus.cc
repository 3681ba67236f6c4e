#include "fake_bus.h"

#include <algorithm>

#include "raw_dp_message.h"

namespace platform_testing {

bool FakeBus::Join(const char*, unsigned short, const char* const* names, int count,
                   MessageFn on_message, StatusFn on_status, void* user) {
  if (failing_joins_ > 0) {
    --failing_joins_;
    return false;
  }
  listened_.assign(names, names + count);
  on_message_ = on_message;
  on_status_ = on_status;
  user_ = user;
  return true;
}

bool FakeBus::Reconnect() {
  ++reconnects_;
  return true;
}

void FakeBus::Leave() { on_message_ = nullptr; }

int FakeBus::Poll(int) { return loop_.RunDue(); }

bool FakeBus::Send(const char* name, const char* data, size_t len) {
  sent_.push_back({name, std::string(data, len)});
  return true;
}

bool FakeBus::Reply(const _TagDpMsg& request, const char* data, size_t len) {
  return ReplyTo(request.name, request.id, data, len);
}

bool FakeBus::ReplyTo(const char* name, uint32_t id, const char* data, size_t len) {
  replies_.push_back({name, std::string(data, len)});
  if (std::find(answered_.begin(), answered_.end(), id) != answered_.end()) return false;
  answered_.push_back(id);
  return true;
}

platform::Bus::RequestResult FakeBus::Request(const char* name, const char* data, size_t len, int,
                                              std::string* reply) {
  requests_.push_back({name, std::string(data, len)});
  auto it = request_answers_.find(name);
  if (it == request_answers_.end()) return RequestResult::kNotSent;
  if (reply != nullptr) *reply = it->second;
  return RequestResult::kReplied;
}

bool FakeBus::Listens(const std::string& name) const {
  return on_message_ != nullptr &&
         std::find(listened_.begin(), listened_.end(), name) != listened_.end();
}

bool FakeBus::DeliverKind(const std::string& name, const std::string& data, uint8_t kind,
                          uint32_t id) {
  if (!Listens(name)) return false;
  testsupport::RawDpMessage msg(name, data, kind);
  msg.WithId(id);
  on_message_(msg.get(), user_);
  return true;
}

bool FakeBus::Deliver(const std::string& name, const std::string& data) {
  return DeliverKind(name, data, DP_MSG_KIND_NORMAL, 0);
}

bool FakeBus::Ask(const std::string& name, const std::string& data, std::string* reply) {
  const size_t before = replies_.size();
  if (!DeliverKind(name, data, DP_MSG_KIND_REQUEST, next_id_++)) return false;
  if (replies_.size() == before) return false;
  *reply = replies_.back().data;
  return true;
}

void FakeBus::ReportStatus(unsigned int status) {
  if (on_status_ != nullptr) on_status_(status, user_);
}

std::vector<std::string> FakeBus::SentOn(const std::string& name) const {
  std::vector<std::string> out;
  for (const Message& m : sent_) {
    if (m.name == name) out.push_back(m.data);
  }
  return out;
}

void FakeBus::ClearRecords() {
  sent_.clear();
  requests_.clear();
  replies_.clear();
}

}  // namespace platform_testing
