#include "fake_store.h"

namespace platform_testing {

bool FakeStore::Answers() {
  if (mode_ == Mode::kHanging) ++timeouts_;
  return mode_ == Mode::kUp;
}

bool FakeStore::Connect(const char*, unsigned short) { return Answers(); }

platform::Store::Lookup FakeStore::Get(std::string_view key, std::string* value) {
  if (!Answers()) return Lookup::kFailed;
  auto it = data_.find(std::string(key));
  if (it == data_.end()) return Lookup::kMissing;
  *value = it->second;
  return Lookup::kFound;
}

bool FakeStore::Set(std::string_view key, std::string_view value) {
  if (!Answers() || writes_fail_) return false;
  ++writes_;
  data_[std::string(key)] = std::string(value);
  return true;
}

bool FakeStore::Delete(std::string_view key) {
  if (!Answers() || writes_fail_) return false;
  data_.erase(std::string(key));
  return true;
}

std::string FakeStore::Value(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? std::string() : it->second;
}

}  // namespace platform_testing
