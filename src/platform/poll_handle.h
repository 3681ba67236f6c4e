// A poll handle: the callbacks of one user of the bus, the names it listens
// to, its inbox of arrived messages and status events, and its timer loop.
// Owned by BusClient, which guards every member but `loop` (self-locking).
#ifndef PLATFORM_POLL_HANDLE_H_
#define PLATFORM_POLL_HANDLE_H_

#include <poll.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
  // The poller waits on the loop's descriptors while another thread drives
  // the connection; whoever fills the inbox or stops driving wakes the loop.
  bool parked = false;
  std::vector<pollfd> wait_fds;  // the poller's own buffer
};

}  // namespace dpclient

#endif  // PLATFORM_POLL_HANDLE_H_
