#include "hw_status.h"

#include <errno.h>
#include <string.h>

#include <sstream>

#include "device_root.h"
#include "kxlogging.h"
#include "settings_text.h"

namespace platform {

namespace {

struct Field {
  const char* key;
  uint32_t HwStatus::*value;
};

const Field kFields[] = {
    {"product_id", &HwStatus::product_id},
    {"version1", &HwStatus::version1},
    {"version2", &HwStatus::version2},
    {"version3", &HwStatus::version3},
};

void PutWord(void* record, size_t offset, uint32_t v) {
  memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

uint32_t GetWord(const void* record, size_t offset) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

}  // namespace

std::string HwStatus::FilePath() { return devroot::DevicePath("/dev/hw_status"); }

bool HwStatus::Parse(const std::string& text, HwStatus* out, std::string* error) {
  HwStatus s;
  unsigned seen = 0;
  auto setting = [&](const std::string& key, const std::string& value) {
    for (unsigned i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
      uint64_t v;
      if (key != kFields[i].key) continue;
      if (!ParseSettingNumber(value, UINT32_MAX, &v)) return false;
      s.*kFields[i].value = static_cast<uint32_t>(v);
      seen |= 1u << i;
      return true;
    }
    return false;
  };
  if (!ParseSettingsText(text, setting, error)) return false;
  for (unsigned i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
    if (!(seen & (1u << i))) {
      *error = std::string("missing ") + kFields[i].key;
      return false;
    }
  }
  *out = s;
  return true;
}

std::string HwStatus::Format() const {
  std::ostringstream out;
  out << "# device information of the simulated camera\n";
  out << "product_id = 0x" << std::hex << product_id << std::dec << "\n";
  out << "version1 = " << version1 << "\nversion2 = " << version2 << "\nversion3 = " << version3
      << "\n";
  return out.str();
}

bool HwStatus::Load(const std::string& path, HwStatus* out) {
  std::string text;
  if (!ReadSettingsFile(path, &text)) {
    KX_LOG(KX_LOG_ERROR) << "read " << path << ": " << strerror(errno);
    return false;
  }
  std::string error;
  if (!Parse(text, out, &error)) {
    KX_LOG(KX_LOG_ERROR) << path << ": bad device information, " << error;
    return false;
  }
  return true;
}

bool HwStatus::Save(const std::string& path) const { return WriteSettingsFile(path, Format()); }

void HwStatus::ToRecord(void* record) const {
  memset(record, 0, kRecordSize);
  PutWord(record, kProductIdOffset, product_id);
  PutWord(record, kVersion1Offset, version1);
  PutWord(record, kVersion2Offset, version2);
  PutWord(record, kVersion3Offset, version3);
}

HwStatus HwStatus::FromRecord(const void* record) {
  HwStatus s;
  s.product_id = GetWord(record, kProductIdOffset);
  s.version1 = GetWord(record, kVersion1Offset);
  s.version2 = GetWord(record, kVersion2Offset);
  s.version3 = GetWord(record, kVersion3Offset);
  return s;
}

int PgsHwStatusRead(void* record) {
  if (!record) return 0;
  const std::string path = HwStatus::FilePath();
  HwStatus status;
  if (path.empty() || !HwStatus::Load(path, &status)) return 0;
  status.ToRecord(record);
  return 1;
}

}  // namespace platform
