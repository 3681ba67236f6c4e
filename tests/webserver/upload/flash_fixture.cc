#include "flash_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "crc32_my.h"
#include "services.h"

namespace uploadtest {

platform::HwStatus TestDevice() {
  platform::HwStatus s;
  s.product_id = kProductId;
  s.version1 = 2;
  s.version2 = 5;
  s.version3 = 7;
  return s;
}

webserver::ImageHeader NewerHeader() {
  webserver::ImageHeader h;
  h.product_id = kProductId;
  h.version1 = 3;
  h.version2 = 0;
  h.version3 = 0;
  return h;
}

std::string MakeImage(const webserver::ImageHeader& fields, const std::string& payload) {
  webserver::ImageHeader h = fields;
  h.data_crc = webserver::crc32_my(0, payload.data(), static_cast<unsigned>(payload.size()));
  h.SealCrc();
  std::string image(webserver::ImageHeader::kSize, '\0');
  h.Write(&image[0]);
  return image + payload;
}

std::string MakeImage(size_t total) {
  std::string payload(total - webserver::ImageHeader::kSize, '\0');
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>((i * 7 + i / 524288 * 13 + i / 4093) & 0xff);
  }
  return MakeImage(NewerHeader(), payload);
}

DeviceRoot::DeviceRoot(const platform::FileNandConfig& nand) {
  const char* old = getenv("CAMERA_DEVICE_ROOT");
  had_ = old != nullptr;
  if (old) saved_ = old;
  dir = testsupport::MakeTempDir("flash");
  setenv("CAMERA_DEVICE_ROOT", dir.c_str(), 1);
  close(open(NandPath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  SetNand(nand);
  SetDevice(TestDevice());
}

DeviceRoot::~DeviceRoot() {
  if (had_) {
    setenv("CAMERA_DEVICE_ROOT", saved_.c_str(), 1);
  } else {
    unsetenv("CAMERA_DEVICE_ROOT");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void DeviceRoot::SetNand(const platform::FileNandConfig& nand) {
  nand.Save(platform::FileNandConfig::PathFor(NandPath()));
}

void DeviceRoot::SetDevice(const platform::HwStatus& device) { device.Save(dir + "/hw_status"); }

std::string DeviceRoot::Flash() const { return testsupport::ReadFile(NandPath()); }

std::string DeviceRoot::FlashAt(uint64_t offset, size_t n) const {
  std::string all = Flash();
  if (offset >= all.size()) return std::string();
  return all.substr(offset, n);
}

}  // namespace uploadtest
