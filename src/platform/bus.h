// The message bus as spotcore sees it: listen to names, send one-way
// messages, answer requests, make a synchronous request, and poll. One real
// implementation over the DpClient_* functions (DpBus) and one for tests
// (testing::FakeBus) that needs no broker.
//
// Threading: every callback runs inside Poll(), on the polling thread.
#ifndef PLATFORM_BUS_H_
#define PLATFORM_BUS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "dpclient.h"

namespace platform {

class Bus {
 public:
  // A message of a listened name; `msg` is valid only during the call.
  typedef void (*MessageFn)(const _TagDpMsg* msg, void* user);
  // A connection event: DP_STATUS_CONNECTED or DP_STATUS_DISCONNECTED.
  typedef void (*StatusFn)(unsigned int status, void* user);

  enum class RequestResult {
    kReplied,  // *reply holds the first reply's data
    kNoReply,  // sent, but no reply in time or the connection was lost
    kNotSent,  // not connected or invalid arguments
  };

  virtual ~Bus() = default;

  // Joins the bus service at host:port and listens to the `count` names of
  // `names`, which must outlive the bus. A service that is not up yet is not
  // an error: the client keeps connecting while polled. False only when no
  // client could be created at all; the caller may retry.
  virtual bool Join(const char* host, unsigned short port, const char* const* names, int count,
                    MessageFn on_message, StatusFn on_status, void* user) = 0;
  // Reconnects now and listens to the names again. True when connected.
  virtual bool Reconnect() = 0;
  // Leaves the bus; sends what is still queued first.
  virtual void Leave() = 0;
  // The event loop whose timers run inside Poll(); null before Join().
  virtual kxconn::EVT_LOOP* EventLoop() = 0;
  // Waits at most `ms` for traffic, then runs the callbacks of what arrived
  // and the due timers. The number run, or -1 when not joined.
  virtual int Poll(int ms) = 0;

  // One-way message to every listener of `name`. True when handed over.
  virtual bool Send(const char* name, const char* data, size_t len) = 0;
  // Answers `request` once. True when sent; false for a request already
  // answered or when not connected.
  virtual bool Reply(const _TagDpMsg& request, const char* data, size_t len) = 0;
  // Answers the request `id` of `name`, both as its message carried them,
  // also after that message's callback has returned; `name` serves logging
  // only. Results as Reply.
  virtual bool ReplyTo(const char* name, uint32_t id, const char* data, size_t len) = 0;
  // Sends a request and blocks until its outcome (timeout_ms <= 0: 3000).
  virtual RequestResult Request(const char* name, const char* data, size_t len, int timeout_ms,
                                std::string* reply) = 0;
};

}  // namespace platform

#endif  // PLATFORM_BUS_H_
