// The body of a served file that goes out in chunks: an open descriptor and
// how much of it is left to send. Owns the descriptor and closes it.
#ifndef WEBSERVER_HTTP_FILE_STREAM_H_
#define WEBSERVER_HTTP_FILE_STREAM_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace webserver {

class FileStream {
 public:
  // The most read (and written) at a time. A file no larger than this is
  // not streamed: it goes out with its head in one write (AppendWhole).
  static constexpr size_t kChunk = 65536;

  FileStream() = default;
  // `fd` positioned at the start of `size` bytes to send.
  FileStream(int fd, uint64_t size) : fd_(fd), remaining_(size) {}
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  ~FileStream() { Close(); }

  // Appends the whole of the `size` bytes of `fd` from its start to `out`
  // and closes `fd`. False (logged, `out` undefined) when they cannot be read.
  static bool AppendWhole(int fd, uint64_t size, std::string* out);

  // True while the stream has a descriptor (bytes left or not).
  bool open() const { return fd_ >= 0; }
  bool finished() const { return remaining_ == 0; }
  // Replaces `buf` with the next chunk. False (logged) on a read failure or
  // a file that ended early.
  bool ReadChunk(std::string* buf);
  void Close();

 private:
  int fd_ = -1;
  uint64_t remaining_ = 0;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_FILE_STREAM_H_
