// The bus calls that the web server's handlers make, behind a seam so that
// tests can script replies and failures. AsioBusLink is the real one.
#ifndef WEBSERVER_SERVER_BUS_LINK_H_
#define WEBSERVER_SERVER_BUS_LINK_H_

#include <functional>
#include <string>
#include <vector>

#include "dpclient.h"

namespace webserver {

// How a request ended, as SendRequest would have told it.
struct BusOutcome {
  int rc = 0;             // SendRequest's result
  std::vector<char> msg;  // the record the reply callback got; empty when it did not run
  const _TagDpMsg* reply() const {
    return msg.empty() ? nullptr : reinterpret_cast<const _TagDpMsg*>(msg.data());
  }
};
using BusDone = std::function<void(const BusOutcome& outcome)>;

class BusLink {
 public:
  virtual ~BusLink() = default;
  // As DpClient_SendDpRequest: blocks until `reply_cb` (may be null) has run
  // with the reply or a failure; returns 1 when a reply arrived.
  virtual int SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                          void* user, int timeout_ms) = 0;
  // As DpClient_SendDpMessage: non-zero when sent.
  virtual int SendMessage(const char* name, const char* data, int len) = 0;
  // The request of SendRequest (empty `data` is sent as none) whose outcome
  // goes to `done` (may be empty) on the loop's thread, once. This form runs
  // it before returning; AsioBusLink runs it later.
  virtual void SendRequestAsync(const std::string& name, const std::string& data, int timeout_ms,
                                BusDone done);

  // Makes the request through `link`, blocking, and returns its outcome.
  static BusOutcome Run(BusLink& link, const std::string& name, const std::string& data,
                        int timeout_ms);
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_BUS_LINK_H_
