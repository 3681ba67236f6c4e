// A flash device in memory whose answers come from a script, for driving the
// flash writer through bad units, short counts and driver errors. It records
// every write request it answers.
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_NAND_DEVICE_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_NAND_DEVICE_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "nand_device.h"

namespace platform_testing {

class FakeNandDevice : public platform::NandDevice {
 public:
  struct Write {
    uint64_t offset;
    // The bytes of the request; empty for a request of more than
    // kMaxKeptBytes, whose content is never looked at.
    std::string data;
  };
  static constexpr size_t kMaxKeptBytes = 64;

  // The answer to the unit request.
  int unit = 4;
  // The answer to the n-th write request (from 0); by default the whole size.
  std::function<int(size_t n, const platform::nand_opt&)> answer =
      [](size_t, const platform::nand_opt& o) { return static_cast<int>(o.size); };
  std::vector<Write> writes;
  // Requests no driver takes: another request number, or a write of more
  // than one unit. Each is answered -1 with errno EINVAL and not recorded.
  int refused = 0;

  int Request(unsigned long request, platform::nand_opt* opt) override;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_NAND_DEVICE_H_
