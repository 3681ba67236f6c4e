#include "pty_link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace simpty {

PtyLink::~PtyLink() { Close(); }

bool PtyLink::Open(const std::string& link_path, std::string* error) {
  Close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *error = std::string("posix_openpt: ") + strerror(errno);
    Close();
    return false;
  }
  char name[PATH_MAX];
  if (ptsname_r(master_, name, sizeof(name)) != 0) {
    *error = std::string("ptsname: ") + strerror(errno);
    Close();
    return false;
  }
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios t;
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    *error = std::string("open ") + name + ": " + strerror(errno);
    Close();
    return false;
  }
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  unlink(link_path.c_str());
  if (symlink(name, link_path.c_str()) != 0) {
    *error = "symlink " + link_path + ": " + strerror(errno);
    Close();
    return false;
  }
  link_path_ = link_path;
  return true;
}

void PtyLink::Close() {
  if (!link_path_.empty()) {
    char target[PATH_MAX];
    ssize_t n = readlink(link_path_.c_str(), target, sizeof(target) - 1);
    if (n > 0 && slave_path_ == std::string(target, static_cast<size_t>(n))) {
      unlink(link_path_.c_str());
    }
    link_path_.clear();
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
  slave_path_.clear();
}

bool PtyLink::WriteAll(const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(master_, p, len);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      struct pollfd pf = {master_, POLLOUT, 0};
      poll(&pf, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::string DeviceRootPath(const std::string& name) {
  const char* root = getenv("CAMERA_DEVICE_ROOT");
  if (root == nullptr || *root == '\0') return std::string();
  return std::string(root) + "/" + name;
}

}  // namespace simpty
