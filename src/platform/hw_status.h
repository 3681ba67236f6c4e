// Device information: the platform call PgsHwStatusRead and the record it
// fills. The camera's product identifier and firmware versions come from the
// text file "hw_status" of the device root (the device path "/dev/hw_status"),
// which the simulated camera writes:
//
//   product_id = 0x3518e001
//   version1 = 2
//   version2 = 0
//   version3 = 0
//
// (`key = value` lines, '#' comments, decimal or 0x hexadecimal, each value an
// unsigned 32-bit number; all four keys are required, no other key is
// accepted.)
#ifndef PLATFORM_HW_STATUS_H_
#define PLATFORM_HW_STATUS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace platform {

struct HwStatus {
  // The record as PgsHwStatusRead hands it: the caller provides this many
  // bytes; the values are native 32-bit words at these byte offsets.
  static constexpr size_t kRecordSize = 256;
  static constexpr size_t kProductIdOffset = 24;
  static constexpr size_t kVersion1Offset = 60;
  static constexpr size_t kVersion2Offset = 64;
  static constexpr size_t kVersion3Offset = 68;

  uint32_t product_id = 0;
  uint32_t version1 = 0;
  uint32_t version2 = 0;
  uint32_t version3 = 0;

  // The path of the text file ("" on a workstation without a device root).
  static std::string FilePath();

  static bool Parse(const std::string& text, HwStatus* out, std::string* error);
  std::string Format() const;
  // Reads the file at `path`. Returns false (and logs) when it is missing or
  // malformed.
  static bool Load(const std::string& path, HwStatus* out);
  bool Save(const std::string& path) const;

  // Fills `record` (kRecordSize bytes): zeros with the four values in place.
  void ToRecord(void* record) const;
  static HwStatus FromRecord(const void* record);
};

// Fills the device information `record` (256 bytes). Returns non-zero on
// success, 0 (and logs) when the device information cannot be read.
int PgsHwStatusRead(void* record);

}  // namespace platform

#endif  // PLATFORM_HW_STATUS_H_
