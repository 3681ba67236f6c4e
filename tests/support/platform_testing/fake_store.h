// A platform::Store kept in a map, which a test can make fail or hang.
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_STORE_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_STORE_H_

#include <map>
#include <string>

#include "store.h"

namespace platform_testing {

class FakeStore : public platform::Store {
 public:
  enum class Mode {
    kUp,
    kFailing,  // every call fails at once, as with the service down
    kHanging,  // every call times out: fails, and is counted in timeouts()
  };

  FakeStore() = default;
  FakeStore(const FakeStore&) = delete;
  FakeStore& operator=(const FakeStore&) = delete;

  bool Connect(const char* host, unsigned short port) override;
  void Disconnect() override {}
  Lookup Get(std::string_view key, std::string* value) override;
  bool Set(std::string_view key, std::string_view value) override;
  bool Delete(std::string_view key) override;

  void set_mode(Mode mode) { mode_ = mode; }
  // Only writes fail (reads still answer) while set.
  void set_writes_fail(bool fail) { writes_fail_ = fail; }
  // The keys and values, for a test to fill and to check.
  std::map<std::string, std::string>& data() { return data_; }
  // The value of `key`, or "" when absent.
  std::string Value(const std::string& key) const;
  int timeouts() const { return timeouts_; }
  int writes() const { return writes_; }

 private:
  // False (and counts a timeout when hanging) unless the store is up.
  bool Answers();

  Mode mode_ = Mode::kUp;
  bool writes_fail_ = false;
  std::map<std::string, std::string> data_;
  int timeouts_ = 0;
  int writes_ = 0;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_STORE_H_
