// A poll handle: the callbacks of one user of the bus, the names it listens
// to, its inbox of arrived messages and status events, and its timer loop.
// Owned by BusClient, which guards every member but `loop` (self-locking).
#ifndef PLATFORM_POLL_HANDLE_H_
#define PLATFORM_POLL_HANDLE_H_

#include <deque>
#include <memory>
#include <set>
#include <string>

#include "dp_message.h"
#include "dpclient.h"
#include "evt_loop.h"

namespace dpclient {

// A message, or a status event when `msg` is null.
struct InboxItem {
  std::unique_ptr<DpMessage> msg;
  unsigned int status = 0;
};

struct PollHandle {
  DpMsgCallback msg_cb = nullptr;
  DpStatusCallback status_cb = nullptr;
  void* user = nullptr;
  std::set<std::string> names;
  std::deque<InboxItem> inbox;
  kxconn::EVT_LOOP loop;
};

}  // namespace dpclient

#endif  // PLATFORM_POLL_HANDLE_H_
