// Test support: the test process as the outside services on the bus (the
// system and video services), and as a witness of what reaches a name. It has
// its own poll handle and polling thread on the process's bus client, so it
// can sit beside other handles of the same process.
#ifndef TESTS_OPENSDK_SERVICE_PEER_H_
#define TESTS_OPENSDK_SERVICE_PEER_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dpclient.h"

namespace testsupport {

class ServicePeer {
 public:
  struct Message {
    std::string name;
    uint8_t kind = 0;
    uint32_t id = 0;
    std::string data;
  };
  // Decides the reply to a request: true and *reply set to answer at once,
  // false to leave it unanswered (it may be answered later with Reply).
  using Responder = std::function<bool(const Message& request, std::string* reply)>;

  ServicePeer() = default;
  ~ServicePeer();
  ServicePeer(const ServicePeer&) = delete;
  ServicePeer& operator=(const ServicePeer&) = delete;

  // Joins the bus (or shares the process's client) and listens to `names`
  // from its own polling thread. Every message is recorded; requests are
  // passed to the responder.
  bool Start(const std::vector<std::string>& names, Responder responder);
  // Ends the polling thread. The bus client itself stays (DpClient_Stop is the
  // owner's business).
  void Stop();

  // Answers a recorded request now (also after the requester gave up).
  bool Reply(uint32_t id, const std::string& data);
  // Waits until a message on `name` has been recorded and removes the first one.
  bool WaitMessage(const std::string& name, int timeout_ms, Message* out);
  // Every recorded message on `name`, removed.
  std::vector<Message> Take(const std::string& name);

 private:
  static void OnMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  void Run();

  DpPollHandle handle_ = nullptr;
  Responder responder_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Message> received_;
};

}  // namespace testsupport

#endif  // TESTS_OPENSDK_SERVICE_PEER_H_
