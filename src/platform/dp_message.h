// One _TagDpMsg record as handed to callbacks: header, the data inline, and
// one NUL after the data (not counted in data_size) so text data can be read
// as a C string.
#ifndef PLATFORM_DP_MESSAGE_H_
#define PLATFORM_DP_MESSAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "dpclient.h"

namespace dpclient {

class DpMessage {
 public:
  // `name` longer than the record's name field is cut to fit; `data` may be
  // null when `size` is 0.
  DpMessage(uint8_t kind, const std::string& name, uint32_t id, const void* data, size_t size);
  ~DpMessage();
  DpMessage(const DpMessage&) = delete;
  DpMessage& operator=(const DpMessage&) = delete;

  const _TagDpMsg* get() const { return msg_; }
  // Total bytes of the record including the trailing NUL.
  size_t allocated() const { return allocated_; }

 private:
  _TagDpMsg* msg_;
  size_t allocated_;
};

}  // namespace dpclient

#endif  // PLATFORM_DP_MESSAGE_H_
