// Test support: a bus message as the bus client hands it to a callback (the
// header, the data inline, one NUL after the data that data_size does not
// count), for tests that call a handler directly.
#ifndef TESTS_SUPPORT_RAW_DP_MESSAGE_H_
#define TESTS_SUPPORT_RAW_DP_MESSAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "dpclient.h"

namespace testsupport {

class RawDpMessage {
 public:
  // A message named `name` (cut to the name field) of kind `kind` carrying
  // `data`; data_size counts the data.
  RawDpMessage(const std::string& name, const std::string& data, uint8_t kind = DP_MSG_KIND_NORMAL);

  // Claims `size` bytes of data whatever was given, as a broken client might.
  RawDpMessage& WithDataSize(uint32_t size);
  RawDpMessage& WithId(uint32_t id);

  const _TagDpMsg* get() const { return reinterpret_cast<const _TagDpMsg*>(storage_.data()); }
  _TagDpMsg* get() { return reinterpret_cast<_TagDpMsg*>(storage_.data()); }

 private:
  std::vector<uint64_t> storage_;  // 8-byte aligned, zero-filled
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_RAW_DP_MESSAGE_H_
