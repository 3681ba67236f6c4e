// The frame link's message framing of platescan: a received byte stream is
// taken apart message by message as the connection does; a header it
// encodes is read back as written.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ipc_base.h"

using ipc_conn::IpcBase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  for (;;) {
    uint16_t type = 0;
    uint32_t length = 0;
    IpcBase::ParseResult r = IpcBase::ParseFront(data + pos, size - pos, &type, &length);
    if (r != IpcBase::ParseResult::kMessage) break;
    if (length > IpcBase::kMaxPayload || IpcBase::kHeaderSize + length > size - pos) abort();
    pos += IpcBase::kHeaderSize + length;
  }
  if (size >= 6) {
    uint16_t type;
    uint32_t length;
    memcpy(&type, data, sizeof type);
    memcpy(&length, data + 2, sizeof length);
    length %= IpcBase::kMaxPayload + 1;
    uint8_t frame[IpcBase::kHeaderSize + IpcBase::kMaxPayload] = {};
    IpcBase::EncodeHeader(type, length, frame);
    uint16_t type_back = 0;
    uint32_t length_back = 0;
    if (IpcBase::ParseFront(frame, IpcBase::kHeaderSize + length, &type_back, &length_back) !=
            IpcBase::ParseResult::kMessage ||
        type_back != type || length_back != length) {
      abort();
    }
  }
  return 0;
}
