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
      std::vector<char> buf(sizeof(_TagDpMsg) + a.data.size() + 1, 0);
      _TagDpMsg* msg = reinterpret_cast<_TagDpMsg*>(buf.data());
      msg->type = a.mode == Mode::kReply ? DP_MSG_KIND_REPLY : DP_MSG_KIND_FAILED;
      snprintf(msg->name, sizeof msg->name, "%s", name);
      msg->data_size = a.mode == Mode::kReply ? static_cast<uint32_t>(a.data.size()) : 0;
      memcpy(msg->data, a.data.data(), msg->data_size);
      cb(nullptr, msg, user);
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
