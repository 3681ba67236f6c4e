#include "asio_bus_link.h"

#include <string.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "kxlogging.h"

namespace webserver {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void RunDone(const BusDone& done, const BusOutcome& outcome) {
  if (!done) return;
  try {
    done(outcome);
  } catch (const std::exception& e) {
    KX_LOG(KX_LOG_ERROR) << "bus reply handler: " << e.what();
  }
}

}  // namespace

AsioBusLink::AsioBusLink(asio::io_context& ioc)
    : timer_(ioc), socket_(ioc), alive_(std::make_shared<AsioBusLink*>(this)) {}

AsioBusLink::~AsioBusLink() { Stop(); }

void AsioBusLink::Start(DpPollHandle handle) {
  handle_ = handle;
  Sync();
}

void AsioBusLink::Stop() {
  Rewatch(-1, generation_);
  timer_.cancel();
  timer_armed_ = false;
  handle_ = nullptr;
  waiting_.clear();
  unsent_.clear();
}

int AsioBusLink::SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                             void* user, int timeout_ms) {
  int rc = DpClient_SendDpRequest(name, 0, data, len, reply_cb, user, timeout_ms);
  Sync();
  return rc;
}

int AsioBusLink::SendMessage(const char* name, const char* data, int len) {
  int rc = DpClient_SendDpMessage(name, 0, data, len);
  Sync();
  return rc;
}

void AsioBusLink::SendRequestAsync(const std::string& name, const std::string& data, int timeout_ms,
                                   BusDone done) {
  uint32_t id =
      DpClient_SendDpRequestAsync(name.c_str(), 0, data.empty() ? nullptr : data.data(),
                                  static_cast<int>(data.size()), OnReply, this, timeout_ms);
  if (id != 0) {
    waiting_[id] = std::move(done);
  } else {
    unsent_.push_back(std::move(done));
  }
  Sync();
}

void AsioBusLink::OnReply(DpPollHandle, const _TagDpMsg* reply, void* user) {
  AsioBusLink* self = static_cast<AsioBusLink*>(user);
  auto it = self->waiting_.find(reply->id);
  if (it == self->waiting_.end()) return;
  BusDone done = std::move(it->second);
  self->waiting_.erase(it);
  BusOutcome outcome;
  outcome.rc = 1;
  size_t size = sizeof(_TagDpMsg) + reply->data_size + 1;
  outcome.msg.assign(size, 0);
  memcpy(outcome.msg.data(), reply, size - 1);
  RunDone(done, outcome);
}

void AsioBusLink::Sync() {
  if (!handle_) {
    if (!unsent_.empty()) ArmTimer(0);
    return;
  }
  DpWatch w;
  if (DpClient_HdlGetWatch(handle_, &w) != 1) return;
  if (w.fd != fd_ || w.generation != generation_) Rewatch(w.fd, w.generation);
  if (fd_ >= 0 && !read_armed_) ArmWait(false);
  if (fd_ >= 0 && w.want_write && !write_armed_) ArmWait(true);
  ArmTimer(unsent_.empty() ? w.due_ms : 0);
}

// The old number may already name the new socket (or nothing): release()
// only forgets it, and the new registration reports what is ready now.
void AsioBusLink::Rewatch(int fd, unsigned int generation) {
  if (socket_.is_open()) socket_.release();  // pending waits end as aborted
  ++registration_;
  read_armed_ = write_armed_ = false;
  fd_ = -1;
  generation_ = generation;
  if (fd < 0) return;
  error_code ec;
  socket_.assign(fd, ec);
  if (ec) {
    KX_LOG(KX_LOG_ERROR) << "bus socket watch: " << ec.message();
    return;  // stepped by the timer alone
  }
  fd_ = fd;
}

void AsioBusLink::ArmWait(bool write) {
  (write ? write_armed_ : read_armed_) = true;
  uint64_t registration = registration_;
  std::weak_ptr<AsioBusLink*> alive = alive_;
  socket_.async_wait(write ? asio::posix::stream_descriptor::wait_write
                           : asio::posix::stream_descriptor::wait_read,
                     [alive, registration, write](error_code ec) {
                       std::shared_ptr<AsioBusLink*> self = alive.lock();
                       if (ec || !self || (*self)->registration_ != registration) return;
                       AsioBusLink* link = *self;
                       if (write) {
                         link->write_armed_ = false;
                       } else {
                         link->read_armed_ = false;
                       }
                       link->OnReady(write ? DP_READY_WRITE : DP_READY_READ);
                     });
}

// A timer already due no later stays; an earlier due time re-arms it.
void AsioBusLink::ArmTimer(int due_ms) {
  Clock::time_point at = Clock::now() + std::chrono::milliseconds(due_ms);
  if (timer_armed_ && timer_at_ <= at) return;
  timer_armed_ = true;
  timer_at_ = at;
  timer_.expires_at(at);
  std::weak_ptr<AsioBusLink*> alive = alive_;
  timer_.async_wait([alive](error_code ec) {
    std::shared_ptr<AsioBusLink*> self = alive.lock();
    if (ec || !self) return;
    (*self)->timer_armed_ = false;
    (*self)->RunUnsent();
    (*self)->OnReady(0);
  });
}

void AsioBusLink::OnReady(int ready) {
  if (handle_) DpClient_HdlStep(handle_, ready);
  Sync();
}

// Outcomes of requests the client did not send: rc 0 and no record, as the
// synchronous call tells it.
void AsioBusLink::RunUnsent() {
  std::deque<BusDone> unsent;
  unsent.swap(unsent_);
  for (const BusDone& done : unsent) RunDone(done, BusOutcome());
}

}  // namespace webserver
