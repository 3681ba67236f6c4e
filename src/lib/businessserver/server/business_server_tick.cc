// The 4-second tick: watchdog feeding, the periodic network-status counter and
// the daily restart of the recognition process.
#include "business_server.h"
#include "kxlogging.h"
#include "shell_runner.h"
#include "watchdog.h"

namespace businessserver {

namespace {

// Run in the process's working directory, which holds the programs.
void RestartRecognition(platform::ShellRunner* shell) {
  KX_LOG(KX_LOG_NOTICE) << "daily restart of platescan";
  shell->Run("killall watchdog");
  shell->Run("killall cpulimit");
  shell->Run("killall platescan");
  shell->Sleep(1);
  shell->Run("./platescan &");
  shell->Run("./cpulimit -l 40  -e platescan &");
  shell->Run("./watchdog -v 2 &");
}

}  // namespace

int BusinessServer::SendBusinessServerWatchDogMsg(int /*fd*/, short /*events*/, const void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(const_cast<void*>(user));
  if (self->watchdog_key_ != 0) FeedDog(self->watchdog_key_);
  // Every ninth tick (36 s) the device's own entry is refreshed, so that it
  // outlives the aging check even without parking results.
  if (self->net_push_ticks_ <= kNetPushTickLimit) {
    self->net_push_ticks_ += 2;
  } else {
    self->net_push_ticks_ = 1;
    self->PushNetStatus(self->dev_frame_info_, Json::Value());
  }
  // Every triggered result sets the counter back to 1, so the restart comes
  // only after a full day without one.
  if (self->restart_ticks_ <= kRestartTickLimit) {
    ++self->restart_ticks_;
  } else {
    self->restart_ticks_ = 1;
    RestartRecognition(self->shell_.get());
  }
  self->RetryUnreadSettings();
  // The YB displays repeat the free counts; SendYBTtyioData checks the halt
  // flag and the protocol selector itself.
  self->SendYBTtyioData();
  return 0;
}

}  // namespace businessserver
