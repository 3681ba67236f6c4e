// Test access to the business server's private parts, for tests that drive
// its handlers without the real bus, store or hardware.
#ifndef TESTS_BUSINESSSERVER_BUSINESS_SERVER_TEST_PEER_H_
#define TESTS_BUSINESSSERVER_BUSINESS_SERVER_TEST_PEER_H_

#include <memory>
#include <utility>

#include "business_server.h"
#include "device_sdk.h"
#include "shell_runner.h"

namespace businessserver {

class BusinessServerTestPeer {
 public:
  explicit BusinessServerTestPeer(BusinessServer& server) : s_(server) {}

  // Replace the owned objects; before StartServices.
  void SetDeviceSdk(std::shared_ptr<DeviceSdk> sdk) { s_.device_sdk_ = std::move(sdk); }
  void SetShell(std::shared_ptr<platform::ShellRunner> shell) { s_.shell_ = std::move(shell); }

  // What Start() does, without the hardware, the watchdog and the poll loop:
  // the initial state, then store, bus, settings and timers.
  void StartServices() {
    s_.ConstInit();
    s_.StartServices();
  }
  void ConstInit() { s_.ConstInit(); }
  // Joins the bus and hears of new totals, loading no setting.
  void JoinBusOnly() {
    s_.JoinBus();
    s_.net_push_->SetUpdateCallback(&s_, BusinessServer::OnUpdatePushDataHandle);
  }
  // One 4-second tick.
  void Tick() { BusinessServer::SendBusinessServerWatchDogMsg(-1, 0, &s_); }
  // A message as the bus hands it over, routed by the listen table.
  static void OnBusMessage(BusinessServer* server, const _TagDpMsg* msg) {
    BusinessServer::OnBusMessage(msg, server);
  }
  int CheckReqMsg(Json::Value& reply, Json::Value& request, const _TagDpMsg* msg) {
    return s_.CheckReqMsg(reply, request, msg);
  }
  void SetCurLedColor() { s_.SetCurLedColor(); }
  void UpdateNetPushStatus(KX_Parking_Result_Param* result) { s_.UpdateNetPushStatus(result); }
  FrameDetailInfos SerialFrameCounts() const { return s_.SerialFrameCounts(); }

  int& watchdog_key() { return s_.watchdog_key_; }
  bool& check_dev_active() { return s_.check_dev_active_; }
  int& frame_status() { return s_.frame_status_; }
  unsigned int& ctrl_model() { return s_.ctrl_model_; }
  int& cur_led_color() { return s_.cur_led_color_; }
  int& ttyio_halt() { return s_.ttyio_halt_; }
  unsigned int& net_push_ticks() { return s_.net_push_ticks_; }
  unsigned int& restart_ticks() { return s_.restart_ticks_; }
  bool settings_unread() const { return s_.settings_unread_; }
  DevFrameInfo& dev_frame_info() { return s_.dev_frame_info_; }
  Json::Value& led_color_cfg() { return s_.led_color_cfg_; }
  NetPush& net_push() { return *s_.net_push_; }
  const KX_Parking_Result_Param_Bus& last_result() const { return s_.last_result_; }

 private:
  BusinessServer& s_;
};

}  // namespace businessserver

#endif  // TESTS_BUSINESSSERVER_BUSINESS_SERVER_TEST_PEER_H_
