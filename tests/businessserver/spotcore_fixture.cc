#include "spotcore_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

constexpr off_t kMemSize = 0x20200000;  // covers the pin-mux and GPIO blocks
constexpr off_t kLedDataRegister = 0x201B0000 + 0x3FC;

}  // namespace

void SpotcoreFixture::SetUp() {
  dir_ = MakeTempDir("spotcore");
  ASSERT_FALSE(dir_.empty());
  work_dir_ = dir_ + "/work";
  dev_root_ = dir_ + "/dev";
  ASSERT_EQ(mkdir(work_dir_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dev_root_.c_str(), 0755), 0);
  int fd = open((dev_root_ + "/mem").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kMemSize), 0);
  close(fd);
  broker_ = std::make_unique<Broker>(dir_ + "/bus");
  ASSERT_TRUE(broker_->Start());
  store_ = std::make_unique<testsupport::Store>(dir_ + "/store");
  ASSERT_TRUE(store_->Start());
  ASSERT_TRUE(kvdb_.InitKvdbClient("127.0.0.1", 5299));
  ASSERT_TRUE(peer_.Join({"BUS_BROADCAST_MESSAGE", "BUS_SIMULATOR_TRIGGER", "SITE_CFG_CHANGED"}));
}

void SpotcoreFixture::TearDown() {
  KillSpotcore();
  peer_.Leave();
  kvdb_.UinitKvdbClient();
  store_.reset();
  broker_.reset();
  // A failed test leaves its logs and store for inspection.
  if (!HasFailure() && !dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool SpotcoreFixture::StartSpotcore(const std::vector<std::string>& env) {
  return LaunchSpotcore(env) && WaitAnswering(15000);
}

bool SpotcoreFixture::LaunchSpotcore(const std::vector<std::string>& env) {
  std::vector<std::string> all = {"CAMERA_DEVICE_ROOT=" + dev_root_,
                                  "PARKCAM_WATCHDOG_DIR=" + dir_ + "/watchdog"};
  all.insert(all.end(), env.begin(), env.end());
  // The shell only changes into the working directory, then becomes spotcore.
  return spotcore_.Start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work_dir_,
                          BinaryPath("src/test/business_server/spotcore")},
                         dir_ + "/spotcore.log", all);
}

void SpotcoreFixture::KillSpotcore() {
  if (spotcore_.Running()) spotcore_.Stop(SIGKILL);
}

bool SpotcoreFixture::WaitAnswering(int timeout_ms) {
  std::string probe = RequestText("get_device_frame_status", Json::Value());
  return WaitFor(
      [&] {
        if (!spotcore_.Running()) return false;
        return peer_.Request("BUS_REQUEST_MESSAGE", probe, 200).ok;
      },
      timeout_ms);
}

bool SpotcoreFixture::Stored(const char* key, int len, std::string* value) {
  value->clear();
  return kvdb_.GetKey(key, static_cast<unsigned short>(len), value, true);
}

bool SpotcoreFixture::Store(const char* key, int len, const std::string& value) {
  return kvdb_.SetKey(key, static_cast<unsigned short>(len), value.data(),
                      static_cast<unsigned int>(value.size()));
}

uint32_t SpotcoreFixture::LedRegister() {
  uint32_t value = 0xDEADBEEF;
  int fd = open((dev_root_ + "/mem").c_str(), O_RDONLY);
  if (fd < 0) return value;
  if (pread(fd, &value, sizeof value, kLedDataRegister) != sizeof value) value = 0xDEADBEEF;
  close(fd);
  return value;
}

void SpotcoreFixture::WriteScript(const std::string& path, const std::string& body) {
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body << "\n";
  }
  chmod(path.c_str(), 0755);
}

}  // namespace testsupport
