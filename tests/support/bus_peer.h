// Test support: the test process as a peer on the real bus, through the same
// client the processes use (platform::DpBus). A thread of its own polls the
// bus, records every message and answers requests, so that the processes
// under test can make synchronous requests while the test's thread waits on
// them, talks HTTP or makes requests of its own.
//
// The peer that owns the client (Client::kOwn) is one per process at a time;
// others join as guests beside it or beside another user of the client.
#ifndef TESTS_SUPPORT_BUS_PEER_H_
#define TESTS_SUPPORT_BUS_PEER_H_

#include <json/json.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dp_bus.h"

namespace testsupport {

class BusPeer {
 public:
  struct Message {
    std::string name;
    uint8_t kind = DP_MSG_KIND_NORMAL;  // DP_MSG_KIND_NORMAL or DP_MSG_KIND_REQUEST
    uint32_t id = 0;                    // of a request: for ReplyTo
    std::string data;
  };
  struct Reply {
    bool ok = false;  // a reply arrived within the time-out
    std::string data;
  };
  // Decides the reply to a request no scripted answer covers: true and
  // *reply set to answer at once, false to leave it unanswered (ReplyTo may
  // answer it later). Runs on the polling thread, without the peer's lock.
  using Responder = std::function<bool(const Message& request, std::string* reply)>;
  enum class Client {
    kOwn,    // creates the process's client; Leave stops it
    kShare,  // a handle beside the client's other users; Leave keeps the client
  };

  BusPeer() = default;
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  // Joins the bus at 127.0.0.1:5291, listens to `names` and starts polling.
  // False when the broker is not there or did not confirm the names.
  bool Join(const std::vector<std::string>& names, Client client = Client::kOwn);
  // Stops polling and leaves; what was recorded stays.
  void Leave();

  // Requests of `name` are answered with `reply` from now on.
  void Answer(const std::string& name, const std::string& reply);
  // Requests of `name` are left to the responder again.
  void Silence(const std::string& name);
  void SetResponder(Responder responder);
  // Answers a recorded request now (also after its requester gave up).
  bool ReplyTo(uint32_t id, const std::string& data);

  // Sends a request and waits for its reply.
  Reply Request(const std::string& name, const std::string& data, int timeout_ms = 3000);
  // A request {"type": type, "body": body} on `name`; the parsed reply, or
  // null when none came or it was not JSON.
  Json::Value Command(const std::string& type, const Json::Value& body = Json::Value(),
                      const std::string& name = "BUS_REQUEST_MESSAGE");
  // One-way message to every listener of `name`.
  bool Send(const std::string& name, const std::string& data);

  // Waits until a message on `name` whose data contains `contains` (any data
  // when empty) has been recorded; removes the first such and returns it.
  std::optional<Message> Take(const std::string& name, int timeout_ms,
                              const std::string& contains = "");
  // Take, with only the data (when `data` is not null).
  bool WaitMessage(const std::string& name, int timeout_ms, std::string* data,
                   const std::string& contains = "");
  // Every recorded message on `name`, removed.
  std::vector<Message> TakeAll(const std::string& name);
  // A copy of every recorded message, in order of arrival.
  std::vector<Message> Received() const;
  // Waits `ms`, then until the polling thread has recorded everything that
  // had reached the peer's handle by then (also what a synchronous request
  // of the test left queued).
  void Poll(int ms);
  // Poll(ms), then forgets everything recorded.
  void Drain(int ms);
  void Clear();

 private:
  static void OnMessage(const _TagDpMsg* msg, void* user);
  // Reconnects after a lost connection, like the processes do.
  static void OnStatus(unsigned int status, void* user);
  void Run();
  // Waits until one whole poll has started and ended after the call.
  void AwaitPoll();

  std::unique_ptr<platform::DpBus> bus_;
  std::vector<std::string> names_;
  std::vector<const char*> name_table_;  // into names_; outlives bus_'s use
  std::thread thread_;
  std::atomic<bool> running_{false};

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Message> received_;
  std::map<std::string, std::string> answers_;
  Responder responder_;
  uint64_t polls_ = 0;  // polls ended
};

// Parses a JSON text; null when it is not JSON.
Json::Value ParseJsonText(const std::string& text);
// The styled text of a request {"type": type, "body": body}; no "body" when null.
std::string RequestText(const std::string& type, const Json::Value& body);

}  // namespace testsupport

#endif  // TESTS_SUPPORT_BUS_PEER_H_
