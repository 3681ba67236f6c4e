// Descriptors owned by someone else (the bus client's connection and wake-up)
// that the HTTP loop also waits on, for readiness only: the owner reads them
// when told. Each one is waited on through a duplicate of its own, so the
// owner may close or replace a descriptor at any time, even from another
// thread, without the loop's registrations ever naming a reused number.
#ifndef WEBSERVER_HTTP_OUTSIDE_WATCH_SET_H_
#define WEBSERVER_HTTP_OUTSIDE_WATCH_SET_H_

#include <poll.h>
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <vector>

namespace webserver {

class OutsideWatchSet {
 public:
  explicit OutsideWatchSet(boost::asio::io_context& ioc) : ioc_(ioc) {}
  ~OutsideWatchSet();
  OutsideWatchSet(const OutsideWatchSet&) = delete;
  OutsideWatchSet& operator=(const OutsideWatchSet&) = delete;

  // Makes `fds` (POLLIN and/or POLLOUT each) the set waited on and arms one
  // wait per descriptor and event that has none pending; descriptors no
  // longer listed, or whose number now names another file, are dropped.
  // `on_ready` runs inside the loop when an armed wait completes; a
  // completed wait stays disarmed until the next Sync. A readiness that came
  // before its wait was armed may go unreported: check with poll() after Sync.
  void Sync(const std::vector<pollfd>& fds, std::function<void()> on_ready);

 private:
  struct Watch;
  void Arm(const std::shared_ptr<Watch>& w);

  boost::asio::io_context& ioc_;
  std::vector<std::shared_ptr<Watch>> watches_;
  std::function<void()> on_ready_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_OUTSIDE_WATCH_SET_H_
