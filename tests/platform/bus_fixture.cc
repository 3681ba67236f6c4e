#include "bus_fixture.h"

#include <string.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

namespace bustest {

Received Capture(const _TagDpMsg* msg, int poll) {
  Received r;
  r.name.assign(msg->name, msg->name_len);
  r.kind = msg->type;
  r.id = msg->id;
  r.data.assign(msg->data, msg->data_size);
  r.well_formed = strlen(msg->name) == msg->name_len && msg->data[msg->data_size] == '\0';
  r.poll = poll;
  return r;
}

void ReplySlot::Callback(DpPollHandle, const _TagDpMsg* msg, void* user) {
  ReplySlot* slot = static_cast<ReplySlot*>(user);
  ++slot->calls;
  slot->reply = Capture(msg, -1);
}

void BusFixture::SetUp() {
  run_dir_ = testsupport::MakeTempDir("bus");
  ASSERT_FALSE(run_dir_.empty());
  broker_ = std::make_unique<testsupport::Broker>(run_dir_);
  ASSERT_TRUE(broker_->Start());
  ASSERT_EQ(DpClient_Init("127.0.0.1", 5291), 1);
  EXPECT_EQ(DpClient_Start(0), 1);
  handle_ = DpClient_CreatePollHandle(OnMessage, this, OnStatus, nullptr, nullptr);
  ASSERT_NE(handle_, nullptr);
}

void BusFixture::TearDown() {
  DpClient_Stop();
  peers_.clear();
  broker_.reset();
  // Logs of a failed test stay for inspection.
  if (!HasFailure() && !run_dir_.empty()) std::filesystem::remove_all(run_dir_);
}

void BusFixture::OnMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user) {
  BusFixture* self = static_cast<BusFixture*>(user);
  EXPECT_EQ(handle, self->handle_);
  self->received_.push_back(Capture(msg, self->poll_index_));
  if (self->on_message_) self->on_message_(msg);
}

void BusFixture::OnStatus(DpPollHandle, unsigned int status, void* user) {
  BusFixture* self = static_cast<BusFixture*>(user);
  self->statuses_.push_back(status);
  if (self->on_status_) self->on_status_(status);
}

bool BusFixture::PollUntil(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ++poll_index_;
    if (DpClient_PollDpMessage(handle_, 10) < 0) return false;
  }
  return true;
}

bool BusFixture::Listen(const std::vector<std::string>& names) {
  std::vector<const char*> list;
  for (const std::string& n : names) list.push_back(n.c_str());
  return DpClient_HdlAddListenMessage(handle_, list.data(), static_cast<int>(list.size())) == 1;
}

testsupport::Child* BusFixture::StartDpctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{testsupport::BinaryPath("src/platform/dpctl")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string log = run_dir_ + "/dpctl-" + std::to_string(peers_.size()) + ".log";
  auto child = std::make_unique<testsupport::Child>();
  if (!child->Start(argv, log)) return nullptr;
  bool listener = !args.empty() && (args[0] == "listen" || args[0] == "serve");
  if (listener &&
      !testsupport::WaitFor(
          [&] { return testsupport::ReadFile(log).find("dpctl: listening") != std::string::npos; },
          10000)) {
    return nullptr;
  }
  peers_.push_back(std::move(child));
  peer_logs_.push_back(log);
  return peers_.back().get();
}

std::string BusFixture::Output(const testsupport::Child* peer) const {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i].get() == peer) return testsupport::ReadFile(peer_logs_[i]);
  }
  return "";
}

int BusFixture::RunDpctl(const std::vector<std::string>& args, std::string* output) {
  testsupport::Child* peer = StartDpctl(args);
  if (!peer) return -1;
  if (!PollUntil([peer] { return !peer->Running(); }, 20000)) return -1;
  *output = Output(peer);
  int status = peer->Wait(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool BusFixture::HasStatus(unsigned int status) const {
  for (unsigned int s : statuses_) {
    if (s == status) return true;
  }
  return false;
}

size_t BusFixture::CountNamed(const std::string& name) const {
  size_t n = 0;
  for (const Received& r : received_) n += r.name == name;
  return n;
}

}  // namespace bustest
