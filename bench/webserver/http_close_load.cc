// Load driver: one request per connection, as many connections at once as
// asked, for a number of seconds or until MAX_REQUESTS have ended; prints the
// completed requests per second.
// A reply counts when it starts with "HTTP/1." and the server then closes.
// Unlike wrk it does not parse the header, so it also measures servers whose
// replies carry header lines that strict parsers refuse.
//
//   http_close_load PORT SECONDS CONNECTIONS REQUEST_FILE [MAX_REQUESTS]
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Slot {
  int fd = -1;
  size_t sent = 0;
  std::string head;  // the first bytes of the reply
};

class Load {
 public:
  Load(unsigned short port, std::string request) : request_(std::move(request)) {
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ep_ = epoll_create1(EPOLL_CLOEXEC);
  }

  // `max_requests` 0: no limit but the time.
  void Run(int seconds, int connections, long max_requests) {
    max_ = max_requests;
    std::vector<Slot> slots(connections);
    for (Slot& s : slots) Open(s);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    epoll_event events[256];
    while (std::chrono::steady_clock::now() < end && (max_ == 0 || done_ + errors_ < max_)) {
      int n = epoll_wait(ep_, events, 256, 100);
      for (int i = 0; i < n; ++i) Step(*static_cast<Slot*>(events[i].data.ptr), events[i].events);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("Requests/sec: %.1f\nerrors: %ld\n", static_cast<double>(done_) / took.count(), errors_);
  }

 private:
  void Open(Slot& s) {
    ++open_;
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s.sent = 0;
    s.head.clear();
    if (connect(s.fd, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0 &&
        errno != EINPROGRESS) {
      perror("connect");
      exit(1);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = &s;
    epoll_ctl(ep_, EPOLL_CTL_ADD, s.fd, &ev);
  }

  void Restart(Slot& s, bool ok) {
    ok ? ++done_ : ++errors_;
    --open_;
    epoll_ctl(ep_, EPOLL_CTL_DEL, s.fd, nullptr);
    close(s.fd);
    // A connection still open is a request that will end too.
    if (max_ == 0 || done_ + errors_ + open_ < max_) {
      Open(s);
    } else {
      s.fd = -1;
    }
  }

  void Step(Slot& s, uint32_t events) {
    if (s.sent < request_.size() && (events & EPOLLOUT)) {
      ssize_t n = send(s.fd, request_.data() + s.sent, request_.size() - s.sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return Restart(s, false);
      if (n > 0) s.sent += static_cast<size_t>(n);
      if (s.sent == request_.size()) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &s;
        epoll_ctl(ep_, EPOLL_CTL_MOD, s.fd, &ev);
      }
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char buf[16384];
    for (;;) {
      ssize_t n = recv(s.fd, buf, sizeof buf, 0);
      if (n > 0) {
        if (s.head.size() < 8) s.head.append(buf, std::min<size_t>(8 - s.head.size(), n));
        continue;
      }
      if (n == 0) return Restart(s, s.head.rfind("HTTP/1.", 0) == 0);
      if (errno == EAGAIN) return;
      return Restart(s, false);
    }
  }

  std::string request_;
  sockaddr_in addr_{};
  int ep_;
  long done_ = 0;
  long errors_ = 0;
  long max_ = 0;
  long open_ = 0;  // connections open (and so requests under way)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s PORT SECONDS CONNECTIONS REQUEST_FILE [MAX_REQUESTS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[4], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Load load(static_cast<unsigned short>(atoi(argv[1])), text.str());
  load.Run(atoi(argv[2]), atoi(argv[3]), argc == 6 ? atol(argv[5]) : 0);
  return 0;
}
