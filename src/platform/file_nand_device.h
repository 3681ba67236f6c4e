// A flash stand-in for a workstation: a regular file holds the bytes of one
// flash area from its offset 0, and the settings file beside it
// (file_nand_config.h) gives the write unit, the capacity and the units that
// are bad or broken. It answers the driver's two requests as the driver does,
// so the flash writer cannot tell the difference.
//
// Request 51 refuses (-1, errno set) a null record or data pointer, another
// area, a size of 0 or above one unit (EINVAL), a write reaching past the
// capacity (ENOSPC) and a write starting in a failing unit (EIO); it answers 0
// for a write starting in a bad unit and leaves that unit's bytes alone.
// Otherwise it writes the bytes at the record's offset and answers their
// count. The settings are read when the device is opened.
#ifndef PLATFORM_FILE_NAND_DEVICE_H_
#define PLATFORM_FILE_NAND_DEVICE_H_

#include <memory>
#include <string>

#include "file_nand_config.h"
#include "nand_device.h"

namespace platform {

class FileNandDevice : public NandDevice {
 public:
  // Opens the data file at `path` (which must exist) and reads its settings.
  // Null (logged) on failure.
  static std::unique_ptr<FileNandDevice> Open(const std::string& path);
  ~FileNandDevice() override;
  FileNandDevice(const FileNandDevice&) = delete;
  FileNandDevice& operator=(const FileNandDevice&) = delete;

  int Request(unsigned long request, nand_opt* opt) override;

  const FileNandConfig& config() const { return config_; }

 private:
  FileNandDevice(int fd, std::string path, FileNandConfig config)
      : fd_(fd), path_(std::move(path)), config_(std::move(config)) {}
  int WriteUnit(const nand_opt& opt);
  int Refuse(int error, const char* why, const nand_opt& opt);

  int fd_;
  std::string path_;
  FileNandConfig config_;
};

}  // namespace platform

#endif  // PLATFORM_FILE_NAND_DEVICE_H_
