// Test support: a scripted bus link for the server object. Requests are
// answered by a script; every call is recorded. For fault injection and pure
// logic only: the integration tests use the real bus.
#ifndef TESTS_WEBSERVER_FAKE_BUS_H_
#define TESTS_WEBSERVER_FAKE_BUS_H_

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "bus_link.h"
#include "raw_dp_message.h"

namespace webtest {

class FakeBus : public webserver::BusLink {
 public:
  enum class Mode {
    kReply,    // the callback gets `data`; the call returns 1
    kTimeout,  // the callback gets a failure (kind 3); the call returns 0
    kLost,     // the call returns 0 and the callback never runs
  };
  struct Answer {
    Mode mode = Mode::kTimeout;
    std::string data;
  };
  struct Call {
    bool request;
    std::string name;
    std::string data;
    bool null_data;
  };
  using Script = std::function<Answer(const std::string& name, const std::string& data)>;

  int SendRequest(const char* name, const char* data, int len, DpMsgCallback cb, void* user,
                  int) override {
    calls.push_back(Call{true, name, data ? std::string(data, len) : std::string(), !data});
    Answer a = script ? script(name, calls.back().data) : Answer();
    if (a.mode == Mode::kLost) return 0;
    if (cb) {
      const bool reply = a.mode == Mode::kReply;
      testsupport::RawDpMessage msg(name, reply ? a.data : std::string(),
                                    reply ? DP_MSG_KIND_REPLY : DP_MSG_KIND_FAILED);
      cb(nullptr, msg.get(), user);
    }
    return a.mode == Mode::kReply ? 1 : 0;
  }

  int SendMessage(const char* name, const char* data, int len) override {
    calls.push_back(Call{false, name, data ? std::string(data, len) : std::string(), !data});
    return 1;
  }

  // Calls made to `name`.
  std::vector<Call> CallsTo(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }

  Script script;
  std::vector<Call> calls;
};

}  // namespace webtest

#endif  // TESTS_WEBSERVER_FAKE_BUS_H_
