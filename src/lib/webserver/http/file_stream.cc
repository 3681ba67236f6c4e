#include "file_stream.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "kxlogging.h"

namespace webserver {

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(other.fd_), remaining_(other.remaining_) {
  other.fd_ = -1;
  other.remaining_ = 0;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    remaining_ = other.remaining_;
    other.fd_ = -1;
    other.remaining_ = 0;
  }
  return *this;
}

bool FileStream::AppendWhole(int fd, uint64_t size, std::string* out) {
  out->resize(out->size() + size);
  ssize_t n = pread(fd, &(*out)[out->size() - size], size, 0);
  close(fd);
  if (n != static_cast<ssize_t>(size)) {
    KX_LOG(KX_LOG_ERROR) << "read of a served file: " << strerror(errno);
    return false;
  }
  return true;
}

bool FileStream::ReadChunk(std::string* buf) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(remaining_, kChunk));
  buf->resize(want);
  ssize_t n = read(fd_, &(*buf)[0], want);
  if (n <= 0) {
    KX_LOG(KX_LOG_ERROR) << "read of a served file: " << strerror(errno);
    return false;
  }
  buf->resize(static_cast<size_t>(n));
  remaining_ -= static_cast<uint64_t>(n);
  return true;
}

void FileStream::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace webserver
