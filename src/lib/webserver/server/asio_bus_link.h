// The process's bus client, run from the web server's Asio loop on its one
// thread: the client's socket is watched through a non-owning
// stream_descriptor and its next due time through one timer; each readiness
// or due time is one DpClient_HdlStep. Requests made for clients are the
// client's asynchronous ones, so no thread waits for a reply: the outcome
// comes back as a callback in the loop, keyed by the request's correlation id.
#ifndef WEBSERVER_SERVER_ASIO_BUS_LINK_H_
#define WEBSERVER_SERVER_ASIO_BUS_LINK_H_

#include <stdint.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "bus_link.h"

namespace webserver {

class AsioBusLink : public BusLink {
 public:
  // `ioc` must outlive this object and run on the thread that makes every
  // bus call of the process.
  explicit AsioBusLink(boost::asio::io_context& ioc);
  // Stop, then outcomes still to come are dropped.
  ~AsioBusLink() override;
  AsioBusLink(const AsioBusLink&) = delete;
  AsioBusLink& operator=(const AsioBusLink&) = delete;

  // Starts driving the client through `handle`: its messages, status events
  // and timers, and every request's outcome, run in the loop from now on.
  void Start(DpPollHandle handle);
  // Stops watching the client (call it before DpClient_Stop closes the
  // socket); outcomes still to come are dropped.
  void Stop();

  // Synchronous: the loop waits meanwhile.
  int SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb, void* user,
                  int timeout_ms) override;
  int SendMessage(const char* name, const char* data, int len) override;
  // `done` runs in the loop, never before this returns: with the reply or
  // the failure (rc 1), or with rc 0 and no record when not sent.
  void SendRequestAsync(const std::string& name, const std::string& data, int timeout_ms,
                        BusDone done) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Takes the client's watch and arms what it asks for. Run after every call
  // into the client: any of them may replace the socket or queue output.
  void Sync();
  // Drops the registration of the socket and registers `fd` (-1: none).
  void Rewatch(int fd, unsigned int generation);
  void ArmWait(bool write);
  void ArmTimer(int due_ms);
  void OnReady(int ready);
  void RunUnsent();
  static void OnReply(DpPollHandle handle, const _TagDpMsg* reply, void* user);

  boost::asio::steady_timer timer_;
  boost::asio::posix::stream_descriptor socket_;
  DpPollHandle handle_ = nullptr;
  int fd_ = -1;
  unsigned int generation_ = 0;
  // Counts registrations, so that a wait completed for an earlier one is
  // told apart.
  uint64_t registration_ = 0;
  bool read_armed_ = false;
  bool write_armed_ = false;
  bool timer_armed_ = false;
  Clock::time_point timer_at_;
  std::unordered_map<uint32_t, BusDone> waiting_;  // by correlation id
  std::deque<BusDone> unsent_;                     // run from the timer
  // Handlers hold it weakly: one run after destruction does nothing.
  std::shared_ptr<AsioBusLink*> alive_;
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_ASIO_BUS_LINK_H_
