#include "line_far_end.h"

#include <poll.h>
#include <unistd.h>

#include "services.h"

namespace serialtest {

bool LineFarEnd::Start(const std::string& link_path) {
  std::string error;
  if (!link_.Open(link_path, &error)) return false;
  thread_ = std::thread(&LineFarEnd::Run, this);
  return true;
}

LineFarEnd::~LineFarEnd() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LineFarEnd::Run() {
  while (!stop_) {
    struct pollfd p = {link_.master_fd(), POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = read(link_.master_fd(), buf, sizeof(buf));
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    received_.append(buf, static_cast<size_t>(n));
  }
}

bool LineFarEnd::WaitFor(const std::string& bytes, int timeout_ms) {
  return testsupport::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        size_t at = received_.find(bytes);
        if (at == std::string::npos) return false;
        received_.erase(0, at + bytes.size());
        return true;
      },
      timeout_ms);
}

std::string LineFarEnd::Take(size_t n, int timeout_ms) {
  testsupport::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        return received_.size() >= n;
      },
      timeout_ms);
  return TakeAll();
}

std::string LineFarEnd::TakeAll() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  out.swap(received_);
  return out;
}

}  // namespace serialtest
