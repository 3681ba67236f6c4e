#include "nand_device.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "char_nand_device.h"
#include "file_nand_device.h"
#include "kxlogging.h"

namespace platform {

std::unique_ptr<NandDevice> NandDevice::Open(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    KX_LOG(KX_LOG_ERROR) << "stat " << path << ": " << strerror(errno);
    return nullptr;
  }
  if (S_ISCHR(st.st_mode)) return CharNandDevice::Open(path);
  if (S_ISREG(st.st_mode)) return FileNandDevice::Open(path);
  KX_LOG(KX_LOG_ERROR)
      << path << ": neither a character device nor a regular file";
  return nullptr;
}

}  // namespace platform
