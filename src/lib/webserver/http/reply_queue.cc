#include "reply_queue.h"

namespace webserver {

const std::string* ReplyQueue::StartWrite() {
  Item& item = items_.front();
  if (item.bytes.empty() && item.file.open() && !item.file.ReadChunk(&chunk_)) return nullptr;
  writing_ = item.bytes.empty() ? &chunk_ : &item.bytes;
  return writing_;
}

void ReplyQueue::WriteDone() {
  writing_ = nullptr;
  Item& item = items_.front();
  if (!item.bytes.empty()) {
    item.bytes.clear();
  }
  if (item.file.open() && item.file.finished()) item.file.Close();
  if (item.bytes.empty() && !item.file.open()) items_.erase(items_.begin());
}

}  // namespace webserver
