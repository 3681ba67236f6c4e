// The real spotcore on real pseudo-terminals: the RS-485 line and the beacon
// module's line are held by the test, which also plays the bus peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "base64.h"
#include "beacon_far_end.h"
#include "line_far_end.h"
#include "parking_result.h"
#include "spotcore_fixture.h"

namespace {

using testsupport::ParseJsonText;

// A result with space 1 occupied by 京A12345 and space 2 free (both enabled,
// both changed), space 3 not in use.
KX_Parking_Result_Param TwoSpaces() {
  KX_Parking_Result_Param r;
  memset(&r, 0, sizeof(r));
  const unsigned char plate[] = {0xBE, 0xA9, 'A', '1', '2', '3', '4', '5'};
  memcpy(r.spaces[0].license, plate, sizeof(plate));
  strcpy(r.spaces[0].parkingframename, "A1");
  r.spaces[0].enable = 1;
  r.spaces[0].ischange = 1;
  r.spaces[0].parkingstatus = 1;
  memcpy(r.spaces[1].license, "_\xCE\xDE_", 5);
  strcpy(r.spaces[1].parkingframename, "A2");
  r.spaces[1].enable = 1;
  r.spaces[1].ischange = 1;
  memcpy(r.spaces[2].license, "_\xCE\xDE_", 5);
  return r;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The default layout's frames for TwoSpaces(): 2 spaces, 1 free.
const std::string kFrameSpace1 =
    Bytes({0xBB, 0x88, 0xAA, 0x00, 0x41, 0x31, 0x32, 0x33, 0x34, 0x35, 0x01, 0x01,
           0,    0,    0,    0x02, 0,    0,    0,    0x02, 0x41, 0x31, 0x33});
const std::string kFrameSpace2 =
    Bytes({0xBB, 0x88, 0xBB, 0,    0, 0, 0, 0,    0,    0,    0x00, 0x01,
           0,    0,    0,    0x02, 0, 0, 0, 0x02, 0x41, 0x32, 0x33});

class SpotcoreSerial : public testsupport::SpotcoreFixture {
 protected:
  void SetUp() override {
    SpotcoreFixture::SetUp();
    ASSERT_TRUE(rs485_.Start(dev_root_ + "/ttyAMA2"));
    ASSERT_TRUE(beacon_.Start(dev_root_ + "/ttyAMA1"));
  }

  void SendResult(const KX_Parking_Result_Param& r) {
    ASSERT_TRUE(peer_.Send("AVS_PARK_RECT_CHANGE",
                           std::string(reinterpret_cast<const char*>(&r), sizeof(r))));
  }
  void Listen(const std::string& type, const Json::Value& body) {
    ASSERT_TRUE(peer_.Send("BUS_BROADLISTEN_MESSAGE", testsupport::RequestText(type, body)));
  }
  int State(const Json::Value& reply) { return reply["state"].asInt(); }
  Json::Value Parse(const char* text) { return ParseJsonText(text); }

  serialtest::LineFarEnd rs485_;
  serialtest::BeaconFarEnd beacon_;
};

TEST_F(SpotcoreSerial, ResultFramesFollowTheProtocolAndTheHaltFlag) {
  ASSERT_TRUE(StartSpotcore());
  SendResult(TwoSpaces());
  EXPECT_EQ(rs485_.Take(2 * kFrameSpace1.size()), kFrameSpace1 + kFrameSpace2);

  // Halted: the next result sends nothing; the one after the halt is lifted
  // is the first thing on the line.
  Listen("set_ttyio_halt", Parse("{\"halt\":1}"));
  KX_Parking_Result_Param halted = TwoSpaces();
  halted.spaces[0].parkingstatus = 0;
  SendResult(halted);
  Listen("set_ttyio_halt", Parse("{\"halt\":0}"));
  EXPECT_EQ(
      State(peer_.Command("set_ext_ttyio_cfg", Parse("{\"proto\":1,\"frame1_addr\":3,"
                                                     "\"frame2_addr\":4,\"frame3_addr\":5}"))),
      200);
  SendResult(TwoSpaces());
  EXPECT_EQ(rs485_.Take(12), Bytes({0xAA, 0x04, 0x03, 0x01, 0xAC, 0x55,     // space 1 occupied
                                    0xAA, 0x04, 0x04, 0x02, 0xA8, 0x55}));  // space 2 free
  std::string stored;
  ASSERT_TRUE(Stored("ext_ttyio_value", 16, &stored));
  EXPECT_EQ(ParseJsonText(stored)["proto"], 1);
}

TEST_F(SpotcoreSerial, YbDisplaysRepeatTheFreeCountOnTheTick) {
  ASSERT_TRUE(Store("ext_ttyio_value", 16,
                    "{\"proto\":0,\"f_ena\":1,\"f_addr\":1,\"r_ena\":0,\"r_addr\":0,\"l_ena\":0,"
                    "\"l_addr\":0}"));
  ASSERT_TRUE(StartSpotcore());
  // The stored document lacked the space addresses: it was completed.
  std::string stored;
  ASSERT_TRUE(Stored("ext_ttyio_value", 16, &stored));
  EXPECT_EQ(ParseJsonText(stored)["frame2_addr"], 0);
  SendResult(TwoSpaces());
  const std::string one_free = Bytes({0xAA, 0x01, 0x17, 0x01, 0x31, 0x8F});
  std::string line;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        line += rs485_.TakeAll();
        return line.find(one_free) != std::string::npos;
      },
      10000));
  // A display is on, so no configurable frame follows the result.
  EXPECT_EQ(line.find("\xBB\x88"), std::string::npos);
}

TEST_F(SpotcoreSerial, BytesFromTheLineAreBroadcast) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(rs485_.Write(Bytes({0x01, 0xFE, 0x7F})));
  std::string data;
  ASSERT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 5000, &data, "ttyio_data_bro"));
  Json::Value msg = ParseJsonText(data);
  EXPECT_EQ(msg["body"]["data"], "Af5/");
  EXPECT_EQ(msg["body"]["data_len"], 3);
}

TEST_F(SpotcoreSerial, SendTtyioDataWritesTheDecodedBytes) {
  ASSERT_TRUE(StartSpotcore());
  Listen("send_ttyio_data", Parse("{\"data\":\"AQIDBA==\",\"data_len\":3}"));
  Listen("send_ttyio_data", Parse("{\"data\":\"not base64!\",\"data_len\":3}"));
  Listen("send_ttyio_data", Parse("{\"data\":\"BQY=\",\"data_len\":100}"));
  EXPECT_EQ(rs485_.Take(5), Bytes({1, 2, 3, 5, 6}));
}

TEST_F(SpotcoreSerial, LineSettingsFollowTheStoredDocument) {
  ASSERT_TRUE(Store("device_ttyio_value", 19, "{\"ttyionum\":2,\"baudrate\":\"9600\"}"));
  ASSERT_TRUE(StartSpotcore());
  std::string stored;
  ASSERT_TRUE(Stored("device_ttyio_value", 19, &stored));
  EXPECT_EQ(ParseJsonText(stored)["baudrate"], 9600);  // replaced by the default

  auto attrs = [&] {
    struct termios t;
    memset(&t, 0, sizeof(t));
    int fd = open(rs485_.link().slave_path().c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  };
  struct termios t = attrs();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_FALSE(t.c_cflag & CSTOPB);

  EXPECT_EQ(State(peer_.Command("set_ttyio_cfg",
                                Parse("{\"ttyionum\":2,\"baudrate\":19200,\"checkbit\":2,"
                                      "\"databit\":8,\"stopbit\":2}"))),
            200);
  t = attrs();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  Json::Value reply = peer_.Command("get_ttyio_cfg");
  EXPECT_EQ(reply["body"]["baudrate"], 19200);
}

TEST_F(SpotcoreSerial, LayoutCommandAppliesOrKeepsTheStoredLayout) {
  ASSERT_TRUE(StartSpotcore());
  EXPECT_EQ(State(peer_.Command("set_rs485pro_cfg",
                                Parse("{\"pro_cfg\":[{\"header\":\"AB\"},{\"framestatus\":1},"
                                      "{\"checkbegin\":0},{\"checkend\":3},{\"checksum\":1}]}"))),
            200);
  EXPECT_EQ(State(peer_.Command("set_rs485pro_cfg", Parse("{\"pro_cfg\":[{\"colour\":1}]}"))), 404);
  SendResult(TwoSpaces());
  EXPECT_EQ(rs485_.Take(6), Bytes({0xAB, 0x01, 0xAC, 0xAB, 0x00, 0xAB}));
  Json::Value reply = peer_.Command("get_rs485pro_cfg");
  EXPECT_EQ(reply["body"]["pro_cfg"][0]["header"], "AB");
}

TEST_F(SpotcoreSerial, BeaconStartUpAndRename) {
  ASSERT_TRUE(Store("sys_device_name_value", 21, "{\"devicename\":\"cam-7\"}"));
  ASSERT_TRUE(StartSpotcore());
  const std::string start = "DTM:NAM-cam-7\r\nDTM:INT-500\r\nDTM:TXP-4\r\nDTM:MEA--55\r\n";
  ASSERT_TRUE(beacon_.WaitReceived(start.size()));
  EXPECT_EQ(beacon_.TakeReceived(), start);

  // 20 bytes: more than a request may give, but the device name may.
  ASSERT_TRUE(Store("sys_device_name_value", 21, "{\"devicename\":\"parking-level-2-east\"}"));
  ASSERT_TRUE(peer_.Send("SYS_DEVICE_NAME_CHANGED", ""));
  ASSERT_TRUE(beacon_.WaitReceived(30));
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:NAM-parking-level-2-east\r\n");
}

TEST_F(SpotcoreSerial, BeaconCommands) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(beacon_.WaitReceived(37));  // the start-up settings
  beacon_.TakeReceived();

  EXPECT_EQ(State(peer_.Command("set_ibc_name", Parse("{\"name\":\"ABCDEFGHIJKLMNO\"}"))), 200);
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:NAM-ABCDEFGHIJKLMNO\r\n");
  std::string stored;
  ASSERT_TRUE(Stored("ibc_name_value", 15, &stored));
  EXPECT_EQ(ParseJsonText(stored)["name"], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(State(peer_.Command("set_ibc_name", Parse("{\"name\":\"ABCDEFGHIJKLMNOP\"}"))), 404);
  EXPECT_EQ(beacon_.TakeReceived(), "");
  EXPECT_EQ(peer_.Command("get_ibc_name")["body"]["name"], "ABCDEFGHIJKLMNO");

  EXPECT_EQ(State(peer_.Command("set_bt", Parse("{\"minor\":258}"))), 200);
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:MIN-0x0102\r\nDTM:INF\r\n");
  ASSERT_TRUE(Stored("sys_blue_tooth_value", 21, &stored));
  Json::Value identity = ParseJsonText(stored);
  EXPECT_EQ(identity["minor"], 258);
  EXPECT_EQ(identity["major"], 0x65);
  EXPECT_TRUE(identity["uuid"].isString());

  EXPECT_EQ(State(peer_.Command("set_bt", Parse("{\"uuid\":\"abc\",\"major\":7}"))), 200);
  EXPECT_EQ(beacon_.TakeReceived(),
            "DTM:UID-0x61626300000000000000000000000000\r\nDTM:MAJ-0x0007\r\nDTM:INF\r\n");
  Json::Value info = peer_.Command("get_bt")["body"];
  EXPECT_EQ(info["uuid"], "abc");
  EXPECT_EQ(info["major"], 7);
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:INF\r\n");

  EXPECT_EQ(State(peer_.Command("set_ibc_pow", Parse("{\"power\":1}"))), 404);
  EXPECT_EQ(State(peer_.Command("set_ibc_txp", Parse("{\"power\":-60}"))), 200);
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:MEA--60\r\n");
  EXPECT_EQ(peer_.Command("get_ibc_conntime")["body"]["time"], 100);
  for (const char* nothing : {"set_ibc_conntime", "set_ibc_id", "get_ibc_mac", "reset_ibc"}) {
    SCOPED_TRACE(nothing);
    Json::Value reply = peer_.Command(nothing);
    EXPECT_EQ(State(reply), 200);
    EXPECT_FALSE(reply.isMember("body"));
  }
}

TEST_F(SpotcoreSerial, SilentBeaconFailsTheRequestAndStoresNothing) {
  ASSERT_TRUE(StartSpotcore());
  ASSERT_TRUE(beacon_.WaitReceived(37));
  beacon_.TakeReceived();
  beacon_.SetSilent(true);
  EXPECT_EQ(State(peer_.Command("set_ibc_broper", Parse("{\"time\":1000}"))), 404);
  EXPECT_EQ(beacon_.TakeReceived(), "DTM:INT-1000\r\n");
  EXPECT_EQ(peer_.Command("get_ibc_broper")["body"]["time"], 500);
  EXPECT_NE(SpotcoreLog().find("Recv RetBuf : "), std::string::npos);
  beacon_.SetSilent(false);
  EXPECT_EQ(State(peer_.Command("set_ibc_broper", Parse("{\"time\":1000}"))), 200);
  EXPECT_EQ(peer_.Command("get_ibc_broper")["body"]["time"], 1000);
}

}  // namespace
