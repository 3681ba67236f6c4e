// Test support: the test process as a peer on the real bus, through the same
// client the processes use. One per test process at a time (the client is a
// process-wide singleton).
#ifndef TESTS_BUSINESSSERVER_BUS_PEER_H_
#define TESTS_BUSINESSSERVER_BUS_PEER_H_

#include <json/json.h>

#include <deque>
#include <string>
#include <vector>

#include "dpclient.h"

namespace testsupport {

class BusPeer {
 public:
  struct Message {
    std::string name;
    std::string data;
  };
  struct Reply {
    bool ok = false;  // a reply arrived within the time-out
    std::string data;
  };

  BusPeer() = default;
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  // Joins the bus and listens to `names`. False when the broker is not there.
  bool Join(const std::vector<std::string>& names);
  void Leave();

  // Sends a request and waits for its reply.
  Reply Request(const std::string& name, const std::string& data, int timeout_ms = 3000);
  // A "BUS_REQUEST_MESSAGE" {"type": type, "body": body}; the parsed reply, or
  // null when none came or it was not JSON.
  Json::Value Command(const std::string& type, const Json::Value& body = Json::Value(),
                      const std::string& name = "BUS_REQUEST_MESSAGE");
  bool Send(const std::string& name, const std::string& data);

  // Polls until a message on `name` whose data contains `contains` (any data
  // when empty) has arrived; removes it from the received list and returns it.
  bool WaitMessage(const std::string& name, int timeout_ms, std::string* data,
                   const std::string& contains = "");
  // Polls for `ms` and forgets everything received.
  void Drain(int ms);
  const std::deque<Message>& received() const { return received_; }
  void Poll(int ms);

 private:
  static void OnMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  // Reconnects after a lost connection, like the processes do.
  static void OnStatus(DpPollHandle handle, unsigned int status, void* user);
  static void OnReply(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  DpPollHandle handle_ = nullptr;
  std::deque<Message> received_;
};

// Parses a JSON text; null when it is not JSON.
Json::Value ParseJsonText(const std::string& text);
// The styled text of a request {"type": type, "body": body}; no "body" when null.
std::string RequestText(const std::string& type, const Json::Value& body);

}  // namespace testsupport

#endif  // TESTS_BUSINESSSERVER_BUS_PEER_H_
