// Test support: a temporary device root holding a file-backed flash and the
// device information, and firmware images built for that device.
#ifndef TESTS_WEBSERVER_UPLOAD_FLASH_FIXTURE_H_
#define TESTS_WEBSERVER_UPLOAD_FLASH_FIXTURE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "file_nand_config.h"
#include "hw_status.h"
#include "image_header.h"

namespace uploadtest {

constexpr uint32_t kProductId = 0x3518e001;

// Headers TestDevice must refuse (its versions are 2.5.7).
struct RejectedHeader {
  const char* what;
  uint32_t product, v1, v2, v3;
  bool bad_crc;
};
inline const RejectedHeader kRejectedHeaders[] = {
    {"other product", kProductId + 1, 3, 0, 0, false},
    {"older version 1", kProductId, 1, 9, 9, false},
    {"identical versions", kProductId, 2, 5, 7, false},
    {"header CRC wrong", kProductId, 3, 0, 0, true},
};

// The flash geometry of the tests: erase block and write unit.
constexpr size_t kFlashBlock = 524288;
constexpr size_t kFlashUnit = 4096;

// Write failures at one unit of the flash, each refusing the upload after
// `written` bytes (`stops_early`: before all of the image was taken in).
struct WriteFailure {
  const char* what;
  uint64_t failing_unit;
  size_t image_size;
  size_t written;
  bool stops_early;
};
inline const WriteFailure kWriteFailures[] = {
    {"in the second block", kFlashBlock / kFlashUnit + 5, 3 * kFlashBlock,
     kFlashBlock + 5 * kFlashUnit, true},
    {"in the third block", 2 * kFlashBlock / kFlashUnit + 3, 3 * kFlashBlock + 100,
     2 * kFlashBlock + 3 * kFlashUnit, true},
    {"in the last block", 3 * kFlashBlock / kFlashUnit, 3 * kFlashBlock + 100, 3 * kFlashBlock,
     false},
};

// Image lengths too short to hold more than a header: refused untouched.
inline const size_t kTooShortImages[] = {0, 64};

// The device the images are checked against: product kProductId, versions 2.5.7.
platform::HwStatus TestDevice();

// An image of `total` bytes for TestDevice with a newer version 1 and
// correct CRCs; the payload is a byte pattern that differs in every block.
std::string MakeImage(size_t total);
// An image with the given header fields; the CRCs are computed over the
// header and `payload` as they stand.
std::string MakeImage(const webserver::ImageHeader& fields, const std::string& payload);
// Header fields for TestDevice with a newer version 1.
webserver::ImageHeader NewerHeader();

// Sets CAMERA_DEVICE_ROOT to a fresh directory with an empty flash data file
// and TestDevice's information; restores the environment when destroyed.
class DeviceRoot {
 public:
  explicit DeviceRoot(const platform::FileNandConfig& nand = platform::FileNandConfig());
  ~DeviceRoot();
  DeviceRoot(const DeviceRoot&) = delete;
  DeviceRoot& operator=(const DeviceRoot&) = delete;

  void SetNand(const platform::FileNandConfig& nand);
  void SetDevice(const platform::HwStatus& device);
  // The flash data file as it stands.
  std::string Flash() const;
  // Bytes [offset, offset + n) of the flash file ("" past its end).
  std::string FlashAt(uint64_t offset, size_t n) const;
  std::string NandPath() const { return dir + "/kx_nand"; }

  std::string dir;

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace uploadtest

#endif  // TESTS_WEBSERVER_UPLOAD_FLASH_FIXTURE_H_
