#include "beacon_far_end.h"

#include <poll.h>
#include <unistd.h>

#include <vector>

#include "services.h"

namespace serialtest {

bool BeaconFarEnd::Start(const std::string& link_path) {
  std::string error;
  if (!link_.Open(link_path, &error)) return false;
  thread_ = std::thread(&BeaconFarEnd::Run, this);
  return true;
}

BeaconFarEnd::~BeaconFarEnd() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void BeaconFarEnd::Run() {
  while (!stop_) {
    struct pollfd p = {link_.master_fd(), POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    ssize_t n = read(link_.master_fd(), buf, sizeof(buf));
    if (n <= 0) continue;
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      received_.append(buf, static_cast<size_t>(n));
      for (const std::string& r : module_.Feed(buf, static_cast<size_t>(n))) answer += r;
      if (holding_) {
        held_ += answer;
        continue;
      }
    }
    link_.WriteAll(answer.data(), answer.size());
  }
}

void BeaconFarEnd::HoldAnswers() {
  std::lock_guard<std::mutex> lock(mu_);
  holding_ = true;
}

void BeaconFarEnd::ReleaseAnswers() {
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    holding_ = false;
    answer.swap(held_);
  }
  link_.WriteAll(answer.data(), answer.size());
}

std::string BeaconFarEnd::TakeReceived() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  out.swap(received_);
  return out;
}

bool BeaconFarEnd::WaitReceived(size_t n) {
  return testsupport::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        return received_.size() >= n;
      },
      3000);
}

void BeaconFarEnd::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  module_.set_silent(silent);
}

beaconsim::BeaconModule BeaconFarEnd::Module() {
  std::lock_guard<std::mutex> lock(mu_);
  return module_;
}

}  // namespace serialtest
