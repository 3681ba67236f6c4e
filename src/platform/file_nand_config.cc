#include "file_nand_config.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <sstream>

#include "kxlogging.h"
#include "settings_text.h"

namespace platform {

namespace {

bool ParseUnitList(const std::string& text, std::set<uint64_t>* out) {
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(spaced);
  std::set<uint64_t> units;
  std::string word;
  while (in >> word) {
    uint64_t unit;
    if (!ParseSettingNumber(word, UINT64_MAX, &unit)) return false;
    units.insert(unit);
  }
  *out = std::move(units);
  return true;
}

bool ParseSetting(const std::string& key, const std::string& value, FileNandConfig* c) {
  uint64_t v;
  if (key == "unit_size") {
    if (!ParseSettingNumber(value, INT_MAX, &v) || v == 0) return false;
    c->unit_size = static_cast<uint32_t>(v);
  } else if (key == "area") {
    if (!ParseSettingNumber(value, INT32_MAX, &v)) return false;
    c->area = static_cast<int32_t>(v);
  } else if (key == "capacity") {
    if (!ParseSettingNumber(value, INT64_MAX, &v)) return false;
    c->capacity = v;
  } else if (key == "bad_units") {
    return ParseUnitList(value, &c->bad_units);
  } else if (key == "failing_units") {
    return ParseUnitList(value, &c->failing_units);
  } else {
    return false;
  }
  return true;
}

// " 3 17" for units 3 and 17, "" for none.
std::string JoinUnits(const std::set<uint64_t>& units) {
  std::string out;
  for (uint64_t u : units) out += " " + std::to_string(u);
  return out;
}

}  // namespace

std::string FileNandConfig::PathFor(const std::string& data_path) { return data_path + ".conf"; }

bool FileNandConfig::Parse(const std::string& text, FileNandConfig* out, std::string* error) {
  FileNandConfig c = *out;
  auto setting = [&c](const std::string& key, const std::string& value) {
    return ParseSetting(key, value, &c);
  };
  if (!ParseSettingsText(text, setting, error)) return false;
  *out = std::move(c);
  return true;
}

bool FileNandConfig::Load(const std::string& path, FileNandConfig* out) {
  std::string text;
  if (!ReadSettingsFile(path, &text)) {
    if (errno == ENOENT) return true;
    KX_LOG(KX_LOG_ERROR) << "read " << path << ": " << strerror(errno);
    return false;
  }
  std::string error;
  if (!Parse(text, out, &error)) {
    KX_LOG(KX_LOG_ERROR) << path << ": bad setting, " << error;
    return false;
  }
  return true;
}

std::string FileNandConfig::Format() const {
  std::ostringstream out;
  out << "# file-backed flash: settings of the data file beside this one\n"
      << "unit_size = " << unit_size << "\n"
      << "area = " << area << "\n"
      << "capacity = " << capacity << "\n"
      << "bad_units =" << JoinUnits(bad_units) << "\n"
      << "failing_units =" << JoinUnits(failing_units) << "\n";
  return out.str();
}

bool FileNandConfig::Save(const std::string& path) const {
  return WriteSettingsFile(path, Format());
}

}  // namespace platform
