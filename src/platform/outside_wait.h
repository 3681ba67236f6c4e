// For a process whose main loop waits in an event loop of its own (the web
// server's sockets) instead of inside DpClient_PollDpMessage: it mirrors the
// descriptors a poll would wait on into its own wait and polls the handle
// without waiting when one of them is ready or the time-out given here ends.
//
//   for (;;) {
//     int ms = dpclient::PrepareOutsideWait(handle, &fds);
//     ...wait in the own loop on `fds` (and the own descriptors) up to `ms`...
//     DpClient_PollDpMessage(handle, 0);   // when a bus descriptor was ready or ms ended
//   }
//
// The own wait must notice readiness that came before it started (poll the
// descriptors once without waiting after arming it): an edge-triggered loop
// would otherwise sleep on bytes that were already there.
#ifndef PLATFORM_OUTSIDE_WAIT_H_
#define PLATFORM_OUTSIDE_WAIT_H_

#include <poll.h>

#include <vector>

#include "dpclient.h"

namespace dpclient {

// Replaces `fds` with the descriptors (and events) the next poll of `handle`
// would wait on and returns the milliseconds after which the handle must be
// polled anyway (0: at once). Until that poll, whatever the handle gets
// (messages, status events, a timer armed from another thread for an earlier
// time) makes one of `fds` readable. -1 and no descriptors for an invalid
// handle.
int PrepareOutsideWait(DpPollHandle handle, std::vector<pollfd>* fds);

}  // namespace dpclient

#endif  // PLATFORM_OUTSIDE_WAIT_H_
