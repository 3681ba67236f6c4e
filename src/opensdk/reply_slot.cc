#include "reply_slot.h"

#include <string.h>

#include <mutex>
#include <unordered_map>

namespace opensdk {
namespace {

// The open requests of every slot of the process, by ticket. Never destroyed:
// a bus thread may still deliver while the process exits.
struct Registry {
  std::mutex mu;
  std::unordered_map<uintptr_t, ReplySlot*> open;
  uintptr_t next_ticket = 0;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

ReplySlot::ReplySlot() : buf_(new char[kCapacity]) {}

ReplySlot::~ReplySlot() { Close(); }

void* ReplySlot::Open() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (ticket_ != 0) r.open.erase(ticket_);
  if (++r.next_ticket == 0) ++r.next_ticket;  // 0 means "none"
  ticket_ = r.next_ticket;
  len_ = 0;
  answered_ = false;
  r.open[ticket_] = this;
  return reinterpret_cast<void*>(ticket_);
}

void ReplySlot::Deliver(void* ticket, const _TagDpMsg* msg) {
  if (msg == nullptr) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.open.find(reinterpret_cast<uintptr_t>(ticket));
  if (it == r.open.end() || it->second->answered_) return;
  it->second->Store(msg);
}

void ReplySlot::Store(const _TagDpMsg* msg) {
  answered_ = true;
  len_ = 0;
  if (msg->type == DP_MSG_KIND_FAILED) return;
  if (msg->data_size == 0 || msg->data_size > static_cast<uint32_t>(kCapacity)) return;
  memcpy(buf_.get(), msg->data, msg->data_size);
  len_ = static_cast<int>(msg->data_size);
}

void ReplySlot::Close() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (ticket_ != 0) r.open.erase(ticket_);
  ticket_ = 0;
}

}  // namespace opensdk
