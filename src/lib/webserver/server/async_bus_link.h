// Bus requests that do not block the loop: each runs on a worker thread of a
// small pool (the bus client lets several threads wait for replies at once),
// and its outcome is handed back to the loop's thread through a descriptor
// that becomes readable when outcomes are ready (see RunCompletions).
#ifndef WEBSERVER_SERVER_ASYNC_BUS_LINK_H_
#define WEBSERVER_SERVER_ASYNC_BUS_LINK_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_link.h"

namespace webserver {

class AsyncBusLink : public BusLink {
 public:
  // Requests waiting at once beyond this wait for a free worker; their
  // time-out still counts from the call, and one that runs out before a
  // worker takes it ends as a time-out.
  static constexpr size_t kMaxWorkers = 16;

  // `inner` makes the blocking requests; it must allow calls from several
  // threads at once and outlive this object.
  explicit AsyncBusLink(BusLink* inner);
  // Waits for the workers (each at most its request's time-out); outcomes
  // not run yet are dropped.
  ~AsyncBusLink() override;
  AsyncBusLink(const AsyncBusLink&) = delete;
  AsyncBusLink& operator=(const AsyncBusLink&) = delete;

  int SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb, void* user,
                  int timeout_ms) override;
  int SendMessage(const char* name, const char* data, int len) override;
  void SendRequestAsync(const std::string& name, const std::string& data, int timeout_ms,
                        BusDone done) override;

  // Readable while outcomes wait for RunCompletions; -1 when it could not be
  // made (then outcomes only run from RunCompletions called by hand).
  int wake_fd() const { return wake_fd_; }
  // Runs the `done` of every finished request, on the calling (loop) thread.
  void RunCompletions();

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::string name;
    std::string data;
    Clock::time_point deadline;
    BusDone done;
    BusOutcome outcome;
  };

  void Work();
  void Finish(std::unique_ptr<Job> job);

  BusLink* inner_;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Job>> queue_;
  std::deque<std::unique_ptr<Job>> finished_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_ASYNC_BUS_LINK_H_
