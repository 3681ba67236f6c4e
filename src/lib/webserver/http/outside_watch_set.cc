#include "outside_watch_set.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "kxlogging.h"

namespace webserver {

namespace asio = boost::asio;
using boost::system::error_code;

struct OutsideWatchSet::Watch {
  Watch(asio::io_context& ioc, int dup_fd) : sd(ioc, dup_fd) {}
  asio::posix::stream_descriptor sd;  // owns the duplicate
  int fd = -1;                        // the owner's number
  dev_t dev = 0;
  ino_t ino = 0;
  short events = 0;
  bool read_armed = false;
  bool write_armed = false;
  bool listed = false;
};

OutsideWatchSet::~OutsideWatchSet() {
  error_code ignored;
  for (auto& w : watches_) w->sd.close(ignored);
}

void OutsideWatchSet::Sync(const std::vector<pollfd>& fds, std::function<void()> on_ready) {
  on_ready_ = std::move(on_ready);
  for (auto& w : watches_) w->listed = false;
  for (const pollfd& p : fds) {
    struct stat st;
    if (p.fd < 0 || fstat(p.fd, &st) != 0) continue;
    auto it = std::find_if(watches_.begin(), watches_.end(), [&](const std::shared_ptr<Watch>& w) {
      return w->fd == p.fd && w->dev == st.st_dev && w->ino == st.st_ino;
    });
    if (it == watches_.end()) {
      int copy = fcntl(p.fd, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) {
        KxLog(3, 0, __FILE__, __LINE__, "watch: dup of %d failed: %s", p.fd, strerror(errno));
        continue;
      }
      auto w = std::make_shared<Watch>(ioc_, copy);
      w->fd = p.fd;
      w->dev = st.st_dev;
      w->ino = st.st_ino;
      it = watches_.insert(watches_.end(), std::move(w));
    }
    (*it)->events = p.events;
    (*it)->listed = true;
    Arm(*it);
  }
  auto gone = std::stable_partition(watches_.begin(), watches_.end(),
                                    [](const std::shared_ptr<Watch>& w) { return w->listed; });
  for (auto it = gone; it != watches_.end(); ++it) {
    error_code ignored;
    (*it)->sd.close(ignored);  // pending waits end as aborted
  }
  watches_.erase(gone, watches_.end());
}

void OutsideWatchSet::Arm(const std::shared_ptr<Watch>& w) {
  if ((w->events & POLLIN) && !w->read_armed) {
    w->read_armed = true;
    w->sd.async_wait(asio::posix::stream_descriptor::wait_read, [this, w](error_code ec) {
      w->read_armed = false;
      if (!ec && w->sd.is_open() && on_ready_) on_ready_();
    });
  }
  if ((w->events & POLLOUT) && !w->write_armed) {
    w->write_armed = true;
    w->sd.async_wait(asio::posix::stream_descriptor::wait_write, [this, w](error_code ec) {
      w->write_armed = false;
      if (!ec && w->sd.is_open() && on_ready_) on_ready_();
    });
  }
}

}  // namespace webserver
