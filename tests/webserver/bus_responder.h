// Test support: the test process as a device service on the real bus. A
// thread of its own polls the bus, answers requests from a script and keeps
// the one-way messages it hears, so that the processes under test can make
// synchronous requests while the test's main thread talks HTTP.
#ifndef TESTS_WEBSERVER_BUS_RESPONDER_H_
#define TESTS_WEBSERVER_BUS_RESPONDER_H_

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dpclient.h"

namespace webtest {

class BusResponder {
 public:
  struct Message {
    std::string name;
    std::string data;
  };

  BusResponder() = default;
  ~BusResponder();
  BusResponder(const BusResponder&) = delete;
  BusResponder& operator=(const BusResponder&) = delete;

  // Joins the bus, listens to `names` and starts polling. False when the
  // broker is not there.
  bool Start(const std::vector<std::string>& names);
  void Stop();

  // Requests of `name` are answered with `reply` (absent: never answered).
  void Answer(const std::string& name, const std::string& reply);
  void Silence(const std::string& name);
  // A request from the test itself; the reply data, or nullopt on time-out.
  std::optional<std::string> Request(const std::string& name, const std::string& data,
                                     int timeout_ms);
  // One-way message to every listener of `name`.
  bool Send(const std::string& name, const std::string& data);
  // Waits for a one-way message or request on `name` and takes it.
  std::optional<Message> Take(const std::string& name, int timeout_ms);
  // Forgets every message received so far.
  void Clear();

 private:
  static void OnMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static void OnStatus(DpPollHandle handle, unsigned int status, void* user);

  DpPollHandle handle_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex mu_;
  std::map<std::string, std::string> answers_;
  std::vector<Message> received_;
};

}  // namespace webtest

#endif  // TESTS_WEBSERVER_BUS_RESPONDER_H_
