// Integration fixture: a fresh broker per test, this process as one bus
// client with one poll handle, and dpctl processes as the other clients.
#ifndef TESTS_PLATFORM_BUS_FIXTURE_H_
#define TESTS_PLATFORM_BUS_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dpclient.h"
#include "services.h"

namespace bustest {

// A delivered message as seen by a callback.
struct Received {
  std::string name;
  int kind = -1;
  uint32_t id = 0;
  std::string data;
  bool well_formed = false;  // name_len matches the name, a NUL follows the data
  int poll = -1;             // index of the DpClient_PollDpMessage call that delivered it
};

Received Capture(const _TagDpMsg* msg, int poll);

// Reply callback target of one synchronous request.
struct ReplySlot {
  int calls = 0;
  Received reply;
  static void Callback(DpPollHandle handle, const _TagDpMsg* msg, void* user);
};

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Polls the handle (10 ms per call) until pred() holds; false after timeout_ms.
  bool PollUntil(const std::function<bool()>& pred, int timeout_ms = 10000);
  bool Listen(const std::vector<std::string>& names);
  // Starts dpctl with `args`; listen/serve peers are waited for until they listen.
  testsupport::Child* StartDpctl(const std::vector<std::string>& args);
  std::string Output(const testsupport::Child* peer) const;
  // Runs dpctl to its end while this process keeps polling; returns its exit status.
  int RunDpctl(const std::vector<std::string>& args, std::string* output);
  bool HasStatus(unsigned int status) const;
  size_t CountNamed(const std::string& name) const;

  std::string run_dir_;
  std::unique_ptr<testsupport::Broker> broker_;
  DpPollHandle handle_ = nullptr;
  std::vector<Received> received_;
  std::vector<unsigned int> statuses_;
  int poll_index_ = 0;
  // Optional extra behaviour of the callbacks, run after recording.
  std::function<void(const _TagDpMsg*)> on_message_;
  std::function<void(unsigned int)> on_status_;

 private:
  static void OnMessage(DpPollHandle handle, const _TagDpMsg* msg, void* user);
  static void OnStatus(DpPollHandle handle, unsigned int status, void* user);

  std::vector<std::unique_ptr<testsupport::Child>> peers_;
  std::vector<std::string> peer_logs_;
};

}  // namespace bustest

#endif  // TESTS_PLATFORM_BUS_FIXTURE_H_
