#include "service_peer.h"

#include <algorithm>
#include <chrono>

namespace testsupport {

ServicePeer::~ServicePeer() { Stop(); }

bool ServicePeer::Start(const std::vector<std::string>& names, Responder responder) {
  DpClient_Init("127.0.0.1", 5291);  // shares the client when it exists already
  handle_ = DpClient_CreatePollHandle(OnMessage, this, nullptr, nullptr, nullptr);
  if (handle_ == nullptr) return false;
  std::vector<const char*> table;
  for (const std::string& n : names) table.push_back(n.c_str());
  if (DpClient_HdlAddListenMessage(handle_, table.data(), static_cast<int>(table.size())) != 1) {
    return false;
  }
  responder_ = std::move(responder);
  running_ = true;
  thread_ = std::thread(&ServicePeer::Run, this);
  return true;
}

void ServicePeer::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void ServicePeer::Run() {
  while (running_) DpClient_PollDpMessage(handle_, 10);
}

void ServicePeer::OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  ServicePeer* self = static_cast<ServicePeer*>(user);
  Message m{msg->name, msg->type, msg->id, std::string(msg->data, msg->data_size)};
  {
    std::lock_guard<std::mutex> lock(self->mu_);
    self->received_.push_back(m);  // recorded before the requester can learn of it
    self->cv_.notify_all();
  }
  std::string reply;
  if (m.kind == DP_MSG_KIND_REQUEST && self->responder_ && self->responder_(m, &reply)) {
    DpClient_SendDpReply(msg->name, 0, msg->id, reply.data(), static_cast<int>(reply.size()));
  }
}

bool ServicePeer::Reply(uint32_t id, const std::string& data) {
  return DpClient_SendDpReply("late", 0, id, data.data(), static_cast<int>(data.size())) == 1;
}

bool ServicePeer::WaitMessage(const std::string& name, int timeout_ms, Message* out) {
  std::unique_lock<std::mutex> lock(mu_);
  auto match = [&] {
    return std::find_if(received_.begin(), received_.end(),
                        [&](const Message& m) { return m.name == name; });
  };
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return match() != received_.end(); })) {
    return false;
  }
  auto it = match();
  *out = *it;
  received_.erase(it);
  return true;
}

std::vector<ServicePeer::Message> ServicePeer::Take(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Message> taken, kept;
  for (Message& m : received_) (m.name == name ? taken : kept).push_back(std::move(m));
  received_.swap(kept);
  return taken;
}

}  // namespace testsupport
