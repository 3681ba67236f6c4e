// What a connection still has to send, in order: byte strings and files
// streamed in chunks (FileStream). One write at a time takes the front.
#ifndef WEBSERVER_HTTP_REPLY_QUEUE_H_
#define WEBSERVER_HTTP_REPLY_QUEUE_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_stream.h"

namespace webserver {

class ReplyQueue {
 public:
  // Nothing queued and no write under way.
  bool idle() const { return !writing_ && items_.empty(); }
  bool empty() const { return items_.empty(); }
  bool writing() const { return writing_ != nullptr; }

  // Queues `bytes`, joined to the last item when that is neither a file nor
  // being written.
  void Append(std::string_view bytes) {
    const bool in_flight = writing_ && items_.size() == 1;
    if (!items_.empty() && !items_.back().file.open() && !in_flight) {
      items_.back().bytes.append(bytes.data(), bytes.size());
    } else {
      items_.push_back(Item{std::string(bytes), FileStream()});
    }
  }
  // Queues `head`, then the `size` bytes of `fd` (owned from here on).
  void AppendFile(std::string head, int fd, uint64_t size) {
    items_.push_back(Item{std::move(head), FileStream(fd, size)});
  }

  // The bytes of the next write, from the front item, marked as under way.
  // Null (logged) when the front file cannot be read. Not while writing()
  // nor when empty().
  const std::string* StartWrite();
  // The write of StartWrite's bytes completed: the front item moves on.
  void WriteDone();
  // The write failed or was abandoned; the queue is not written again.
  void WriteFailed() { writing_ = nullptr; }

 private:
  struct Item {
    std::string bytes;
    FileStream file;  // follows `bytes` when open
  };

  std::vector<Item> items_;  // a few at most: taken from the front
  std::string chunk_;        // the file chunk being written
  const std::string* writing_ = nullptr;  // the bytes of the write under way, or null
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_REPLY_QUEUE_H_
