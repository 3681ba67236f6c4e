// A platform::Bus without a broker: records what the code under test sends
// and answers, and lets the test deliver messages and requests to the
// listener as the real client would (inside the call, on the test's thread).
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_BUS_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_BUS_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "bus.h"
#include "evt_loop.h"

namespace platform_testing {

class FakeBus : public platform::Bus {
 public:
  struct Message {
    std::string name;
    std::string data;
  };

  FakeBus() = default;
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;

  // ---- platform::Bus ----
  // Records the names and callbacks; fails when told to by FailJoins.
  bool Join(const char* host, unsigned short port, const char* const* names, int count,
            MessageFn on_message, StatusFn on_status, void* user) override;
  bool Reconnect() override;
  void Leave() override;
  // A loop of the fake's own; Poll runs its due timers without waiting.
  kxconn::EVT_LOOP* EventLoop() override { return &loop_; }
  int Poll(int ms) override;
  bool Send(const char* name, const char* data, size_t len) override;
  // Recorded every time; false for an id answered before.
  bool Reply(const _TagDpMsg& request, const char* data, size_t len) override;
  bool ReplyTo(const char* name, uint32_t id, const char* data, size_t len) override;
  // Answers with what AnswerRequests set for `name`, else kNotSent.
  RequestResult Request(const char* name, const char* data, size_t len, int timeout_ms,
                        std::string* reply) override;

  // ---- The test's side ----
  // Delivers a one-way message to the listener. False (nothing delivered)
  // when `name` is not listened to.
  bool Deliver(const std::string& name, const std::string& data);
  // Delivers a request with a fresh id; *reply gets the answer's data.
  // False when `name` is not listened to or nothing answered.
  bool Ask(const std::string& name, const std::string& data, std::string* reply);
  // Runs the status callback as the client does on a connection event.
  void ReportStatus(unsigned int status);
  // The next joins fail (no client created) while `n` > 0.
  void FailJoins(int n) { failing_joins_ = n; }
  // Requests of `name` get `reply`.
  void AnswerRequests(const std::string& name, const std::string& reply) {
    request_answers_[name] = reply;
  }

  const std::vector<std::string>& listened() const { return listened_; }
  const std::vector<Message>& sent() const { return sent_; }
  // Messages sent on `name`, in order.
  std::vector<std::string> SentOn(const std::string& name) const;
  const std::vector<Message>& requests() const { return requests_; }
  // Every answer given, in order (also those to requests not asked by Ask).
  const std::vector<Message>& replies() const { return replies_; }
  int reconnects() const { return reconnects_; }
  void ClearRecords();

 private:
  bool Listens(const std::string& name) const;
  bool DeliverKind(const std::string& name, const std::string& data, uint8_t kind, uint32_t id);

  kxconn::EVT_LOOP loop_;
  std::vector<std::string> listened_;
  MessageFn on_message_ = nullptr;
  StatusFn on_status_ = nullptr;
  void* user_ = nullptr;
  int failing_joins_ = 0;
  int reconnects_ = 0;
  uint32_t next_id_ = 1;
  std::vector<uint32_t> answered_;
  std::map<std::string, std::string> request_answers_;
  std::vector<Message> sent_;
  std::vector<Message> requests_;
  std::vector<Message> replies_;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_BUS_H_
