// The result handler of the server object without a bus: what each result
// name changes, checked on memory-backed LED registers.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "business_server.h"
#include "business_server_test_peer.h"
#include "device_sdk.h"
#include "fake_bus.h"
#include "fake_store.h"
#include "json_text.h"
#include "memory_register_block.h"
#include "raw_dp_message.h"
#include "result_record.h"

namespace businessserver {
namespace {

using testsupport::ResultBytes;
using testsupport::SpaceFields;
using platform::MemoryRegisterBlock;
using platform::RegisterBlock;

class ResultHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opener = [this](uint64_t phys, size_t size) -> std::shared_ptr<RegisterBlock> {
      if (phys == LedControl::kGpioBase) return gpio_;
      return std::make_shared<MemoryRegisterBlock>(size);
    };
    auto sdk = std::make_shared<DeviceSdk>(std::make_shared<LedControl>(opener));
    sdk->InitLed();
    peer_.SetDeviceSdk(sdk);
    peer_.ConstInit();
    size_t len = 0;
    const char* colours = DefaultDocument(1, &len);
    ASSERT_TRUE(ParseJson(colours, len, &peer_.led_color_cfg()));
    peer_.restart_ticks() = 500;
  }
  // Hands `data` to the handler as a message named `name`.
  void Deliver(const char* name, const std::string& data) {
    BusinessServerTestPeer::OnBusMessage(&server_, testsupport::RawDpMessage(name, data).get());
  }
  std::string Forwarded() {
    return std::string(reinterpret_cast<const char*>(&peer_.last_result()),
                       sizeof peer_.last_result());
  }

  std::shared_ptr<MemoryRegisterBlock> gpio_ =
      std::make_shared<MemoryRegisterBlock>(LedControl::kGpioSize);
  platform_testing::FakeBus bus_;
  platform_testing::FakeStore store_;
  BusinessServer server_{bus_, store_};
  BusinessServerTestPeer peer_{server_};
};

TEST_F(ResultHandlerTest, OnlyATriggeredResultIsCachedAndResetsTheRestartCounter) {
  const std::string alarm =
      ResultBytes(SpaceFields(1, 1, 1, 1, 2, "E5"), SpaceFields(), SpaceFields());
  const std::string before = Forwarded();
  Deliver("AVS_PARK_RECT_CHANGE", alarm);
  EXPECT_EQ(peer_.frame_status(), 3);
  EXPECT_EQ(peer_.cur_led_color(), 3);
  EXPECT_EQ(gpio_->Peek(LedControl::kGpioData), 0xFFu);
  EXPECT_EQ(peer_.restart_ticks(), 500u);
  EXPECT_EQ(Forwarded(), before);

  Deliver("AVS_SIMULATOR_TRIGGER", alarm);
  EXPECT_EQ(peer_.restart_ticks(), 1u);
  EXPECT_STREQ(peer_.last_result().spaces[0].license, "E5");
}

TEST_F(ResultHandlerTest, RecordOfTheWrongSizeIsDroppedBeforeAnyEffect) {
  const std::string alarm = ResultBytes(SpaceFields(1, 1, 1), SpaceFields(), SpaceFields());
  const std::string before = Forwarded();
  for (const std::string& data : {alarm + "x", alarm.substr(0, 967), std::string()}) {
    SCOPED_TRACE(data.size());
    gpio_->ClearStores();
    Deliver("AVS_SIMULATOR_TRIGGER", data);
    EXPECT_EQ(peer_.frame_status(), 0);
    EXPECT_EQ(peer_.restart_ticks(), 500u);
    EXPECT_TRUE(gpio_->stores().empty());
    EXPECT_EQ(Forwarded(), before);
  }
}

TEST_F(ResultHandlerTest, LedOwnershipCheckThenControlModelThenState) {
  struct Case {
    const char* what;
    bool check_active;
    unsigned int model;
    bool written;
  };
  const Case cases[] = {
      {"the state owns the LED", false, 0, true},
      {"a device check holds it", true, 0, false},
      {"set_dev_led holds it", false, 1, false},
      {"a stored model above 1 counts like 1", false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_.check_dev_active() = c.check_active;
    peer_.ctrl_model() = c.model;
    peer_.frame_status() = peer_.frame_status() == 1 ? 0 : 1;
    gpio_->ClearStores();
    peer_.SetCurLedColor();
    EXPECT_EQ(peer_.cur_led_color(), peer_.frame_status() == 1 ? 0 : 1);  // always computed
    EXPECT_EQ(gpio_->stores().size(), c.written ? 1u : 0u);
  }
}

}  // namespace
}  // namespace businessserver
