#include "async_bus_link.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "kxlogging.h"

namespace webserver {

namespace {

// The record of a request that got no reply in time, as the bus client hands
// it to a reply callback.
std::vector<char> FailedReply(const std::string& name) {
  std::vector<char> msg(sizeof(_TagDpMsg) + 1, 0);
  _TagDpMsg* m = reinterpret_cast<_TagDpMsg*>(msg.data());
  m->type = DP_MSG_KIND_FAILED;
  snprintf(m->name, sizeof m->name, "%s", name.c_str());
  m->name_len = static_cast<uint8_t>(strlen(m->name));
  return msg;
}

}  // namespace

AsyncBusLink::AsyncBusLink(BusLink* inner) : inner_(inner) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) CKxLogStream(3, __FILE__, __LINE__, 0) << "eventfd: " << strerror(errno);
}

AsyncBusLink::~AsyncBusLink() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

int AsyncBusLink::SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                              void* user, int timeout_ms) {
  return inner_->SendRequest(name, data, len, reply_cb, user, timeout_ms);
}

int AsyncBusLink::SendMessage(const char* name, const char* data, int len) {
  return inner_->SendMessage(name, data, len);
}

void AsyncBusLink::SendRequestAsync(const std::string& name, const std::string& data,
                                    int timeout_ms, BusDone done) {
  auto job = std::make_unique<Job>();
  job->name = name;
  job->data = data;
  job->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  job->done = std::move(done);
  std::unique_lock<std::mutex> lock(mu_);
  queue_.push_back(std::move(job));
  if (idle_ == 0 && workers_.size() < kMaxWorkers) {
    try {
      workers_.emplace_back([this] { Work(); });
      ++idle_;
    } catch (const std::system_error& e) {
      CKxLogStream(3, __FILE__, __LINE__, 0) << "bus worker: " << e.what();
    }
  }
  if (workers_.empty()) {
    // No thread at all: the request runs here rather than never.
    std::unique_ptr<Job> only = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    only->outcome = Run(*inner_, only->name, only->data, timeout_ms);
    if (only->done) only->done(only->outcome);
    return;
  }
  lock.unlock();
  cv_.notify_one();
}

void AsyncBusLink::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::unique_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job->deadline - Clock::now());
    if (left.count() > 0) {
      job->outcome = Run(*inner_, job->name, job->data, static_cast<int>(left.count()));
    } else {
      job->outcome.rc = 1;
      job->outcome.msg = FailedReply(job->name);
    }
    Finish(std::move(job));
    lock.lock();
    ++idle_;
  }
}

void AsyncBusLink::Finish(std::unique_ptr<Job> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished_.push_back(std::move(job));
  }
  uint64_t one = 1;
  if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "eventfd write: " << strerror(errno);
  }
}

void AsyncBusLink::RunCompletions() {
  uint64_t count;
  if (wake_fd_ >= 0 && read(wake_fd_, &count, sizeof count) < 0 && errno != EAGAIN) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "eventfd read: " << strerror(errno);
  }
  std::deque<std::unique_ptr<Job>> ready;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ready.swap(finished_);
  }
  for (std::unique_ptr<Job>& job : ready) {
    if (!job->done) continue;
    try {
      job->done(job->outcome);
    } catch (const std::exception& e) {
      CKxLogStream(3, __FILE__, __LINE__, 0) << "bus reply handler: " << e.what();
    }
  }
}

}  // namespace webserver
