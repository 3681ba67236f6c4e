// The state of one firmware upload request, held by its connection while the
// request lasts.
#ifndef WEBSERVER_UPLOAD_UPLOAD_INFO_H_
#define WEBSERVER_UPLOAD_UPLOAD_INFO_H_

#include <stdint.h>

#include "image_header.h"
#include "nand_opt.h"

namespace webserver {

enum UploadStatus : int32_t {
  kUploadFine = 0,
  kUploadHeaderRejected = 1,
  kUploadCrcMismatch = 2,
  kUploadWriteFailed = 3,
};

struct upload_info {
  // The request passed the access test (a valid session cookie or token).
  bool allowed = false;
  // A part has begun and not ended yet.
  bool in_part = false;
  // The header has not been checked yet.
  bool first_block = true;
  // This request took the upload flag and the block buffer.
  bool owner = false;
  // Which turn of the buffer this request took (see FirmwareUpload::Holds).
  uint32_t turn = 0;
  // Expected CRC of the image data, from the accepted header.
  uint32_t id_crc = 0;
  // Running CRC of the image data received so far.
  uint32_t data_crc = 0;
  int32_t status = kUploadFine;
  // Where the next block goes.
  platform::nand_opt nand_opt = {platform::kImageArea, 0, 0, 0, nullptr};
  // The reply page has been written.
  bool page_written = false;
  // The accepted header as it went to the flash, kept to spoil it later.
  uint8_t header[ImageHeader::kSize] = {};
};

}  // namespace webserver

#endif  // WEBSERVER_UPLOAD_UPLOAD_INFO_H_
