#include "dp_message.h"

#include <stdlib.h>
#include <string.h>

#include <new>

namespace dpclient {

DpMessage::DpMessage(uint8_t kind, const std::string& name, uint32_t id, const void* data,
                     size_t size)
    : msg_(nullptr), allocated_(sizeof(_TagDpMsg) + size + 1) {
  msg_ = static_cast<_TagDpMsg*>(calloc(1, allocated_));
  if (!msg_) throw std::bad_alloc();
  size_t name_len = name.size() < DP_MSG_NAME_SIZE ? name.size() : DP_MSG_NAME_SIZE - 1;
  msg_->type = kind;
  msg_->name_len = static_cast<uint8_t>(name_len);
  memcpy(msg_->name, name.data(), name_len);
  msg_->id = id;
  msg_->data_size = static_cast<uint32_t>(size);
  if (size > 0) memcpy(msg_->data, data, size);
}

DpMessage::~DpMessage() { free(msg_); }

}  // namespace dpclient
