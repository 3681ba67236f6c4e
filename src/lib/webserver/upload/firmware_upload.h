// Writing an uploaded firmware image into the flash as it arrives: the one
// 512 KiB block buffer of the process, the header check before the first
// block reaches the flash, the running data CRC, and the invalidation of the
// flash header when the image turns out bad. Memory use is the block buffer,
// whatever the image size, and only while an upload runs.
//
// The caller (the "/upload" handler) owns the upload flag and gives the
// buffer to one request at a time: Begin makes that request the owner, Data
// hands on each piece of the image, End finishes the upload and names the
// reply page. Requests that are not the owner never reach the buffer or the
// flash.
#ifndef WEBSERVER_UPLOAD_FIRMWARE_UPLOAD_H_
#define WEBSERVER_UPLOAD_FIRMWARE_UPLOAD_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "upload_info.h"

namespace webserver {

class FirmwareUpload {
 public:
  static constexpr int32_t kBlockSize = 524288;
  static const char kSuccessPage[];
  static const char kFailurePage[];

  // The block buffer exists only while an upload holds it (Begin to End).
  FirmwareUpload();
  FirmwareUpload(const FirmwareUpload&) = delete;
  FirmwareUpload& operator=(const FirmwareUpload&) = delete;

  // `info` takes the buffer: it becomes the owner, the buffer is empty. A
  // request that held the buffer before (the flag was cleared by hand while
  // it ran) loses it: its later pieces and its end touch nothing.
  void Begin(upload_info* info);
  // True while `info` is the owner that took the buffer last.
  bool Holds(const upload_info* info) const { return info->owner && info->turn == turn_; }
  // The next `n` bytes of the image. Full blocks go to the flash as more data
  // follows them; a piece of any size is taken. Returns false when the
  // request must end: it is not the owner, or its upload has failed.
  bool Data(upload_info* info, const uint8_t* piece, size_t n);
  // Ends the owner's upload (normally or because the connection closed):
  // checks what is left, writes the last block or spoils the flash header,
  // and returns the reply page (kSuccessPage or kFailurePage). A request
  // that does not hold the buffer just gets kFailurePage.
  const char* End(upload_info* info);

  // 0 when the 64-byte `header` may go to this device (its data CRC and the
  // header itself are then kept in `info`), -1 when it is rejected or the
  // device information cannot be read.
  int ImageCheckHeader(upload_info* info, const void* header);

  int32_t buf_offset() const { return buf_offset_; }

 private:
  // Adds `n` bytes to the buffer (they fit) and continues the data CRC over
  // those of them past the image header.
  void Append(upload_info* info, const uint8_t* piece, size_t n);
  const char* Finish(upload_info* info);
  bool FlushBlock(upload_info* info);
  void CheckHeaderAtEnd(upload_info* info);
  bool WriteLastBlock(upload_info* info);
  void SpoilFlashHeader(const upload_info* info);

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t buf_offset_ = 0;
  uint32_t turn_ = 0;
};

}  // namespace webserver

#endif  // WEBSERVER_UPLOAD_FIRMWARE_UPLOAD_H_
