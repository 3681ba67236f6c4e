#include "raw_dp_message.h"

#include <string.h>

namespace testsupport {

RawDpMessage::RawDpMessage(const std::string& name, const std::string& data, uint8_t kind)
    : storage_((sizeof(_TagDpMsg) + data.size() + 1 + 7) / 8, 0) {
  _TagDpMsg* m = get();
  m->type = kind;
  const size_t name_len = name.size() < sizeof m->name ? name.size() : sizeof m->name - 1;
  memcpy(m->name, name.data(), name_len);
  m->name_len = static_cast<uint8_t>(name_len);
  m->data_size = static_cast<uint32_t>(data.size());
  memcpy(m->data, data.data(), data.size());
}

RawDpMessage& RawDpMessage::WithDataSize(uint32_t size) {
  get()->data_size = size;
  return *this;
}

RawDpMessage& RawDpMessage::WithId(uint32_t id) {
  get()->id = id;
  return *this;
}

}  // namespace testsupport
