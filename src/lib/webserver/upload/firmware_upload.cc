#include "firmware_upload.h"

#include <string.h>

#include <algorithm>

#include "crc32_my.h"
#include "hw_status.h"
#include "kx_nand_write.h"
#include "kxlogging.h"

namespace webserver {

const char FirmwareUpload::kSuccessPage[] =
    "HTTP/1.0 200\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
    "</head><body>All upload success</body></html>";
const char FirmwareUpload::kFailurePage[] =
    "HTTP/1.0 200\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
    "</head><body>All upload failed</body></html>";

namespace {

constexpr int32_t kHeaderSize = static_cast<int32_t>(ImageHeader::kSize);

void LogOffset(const upload_info* info) {
  KX_LOG(KX_LOG_ERROR)
      << "upload_info->nand_opt.offset : " << info->nand_opt.offset;
}

}  // namespace

FirmwareUpload::FirmwareUpload() = default;

void FirmwareUpload::Begin(upload_info* info) {
  // Only the bytes below buf_offset_ are ever read: no need to zero it.
  if (!buffer_) buffer_.reset(new uint8_t[kBlockSize]);
  buf_offset_ = 0;
  info->owner = true;
  info->turn = ++turn_;
}

bool FirmwareUpload::Data(upload_info* info, const uint8_t* piece, size_t n) {
  if (!Holds(info) || !buffer_ || info->status != kUploadFine) return false;
  int64_t over = static_cast<int64_t>(buf_offset_) + static_cast<int64_t>(n) - kBlockSize;
  KX_LOG(KX_LOG_ERROR) << "now data len : " << n;
  KX_LOG(KX_LOG_ERROR) << "more_than_buf_len : " << over;
  // A full buffer goes out only once more data follows it; a piece larger
  // than the free space fills and flushes as many blocks as it needs.
  while (over > 0) {
    const size_t take = n - static_cast<size_t>(over);
    Append(info, piece, take);
    if (!FlushBlock(info)) return false;
    piece += take;
    n = static_cast<size_t>(over);
    buf_offset_ = 0;
    over = static_cast<int64_t>(n) - kBlockSize;
  }
  Append(info, piece, n);
  LogOffset(info);
  return true;
}

// The CRC goes on while the bytes are fresh in the cache, rather than over
// the whole block when it is flushed; it covers the same bytes either way.
void FirmwareUpload::Append(upload_info* info, const uint8_t* piece, size_t n) {
  uint8_t* at = buffer_.get() + buf_offset_;
  memcpy(at, piece, n);
  const int32_t end = buf_offset_ + static_cast<int32_t>(n);
  const int32_t from = info->first_block ? std::max(buf_offset_, kHeaderSize) : buf_offset_;
  if (end > from) {
    info->data_crc =
        crc32_my(info->data_crc, buffer_.get() + from, static_cast<unsigned>(end - from));
  }
  buf_offset_ = end;
}

bool FirmwareUpload::FlushBlock(upload_info* info) {
  info->nand_opt.size = kBlockSize;
  info->nand_opt.data = buffer_.get();
  uint32_t skip = 0;
  if (info->first_block) {
    info->first_block = false;
    if (ImageCheckHeader(info, buffer_.get()) != 0) {
      info->status = kUploadHeaderRejected;
      KX_LOG(KX_LOG_ERROR) << "ImageCheckAccess Failed or Other Uploading";
      return false;
    }
  }
  KX_LOG(KX_LOG_ERROR) << "nand_opt size : " << info->nand_opt.size;
  if (kx_nand_write(&info->nand_opt, &skip) != kBlockSize) {
    KX_LOG(KX_LOG_ERROR) << "NAND_WRITE Error";
    info->status = kUploadWriteFailed;
    return false;
  }
  info->nand_opt.offset += static_cast<uint64_t>(kBlockSize) + skip;
  return true;
}

const char* FirmwareUpload::End(upload_info* info) {
  if (!Holds(info) || !buffer_) return kFailurePage;
  const char* page = Finish(info);
  buffer_.reset();  // the process keeps no 512 KiB between uploads
  return page;
}

const char* FirmwareUpload::Finish(upload_info* info) {
  if (info->first_block) CheckHeaderAtEnd(info);
  const char* page = nullptr;
  if (info->status == kUploadFine && info->data_crc != info->id_crc) {
    KX_LOG(KX_LOG_ERROR)
        << "upload_info->id_crc : " << info->id_crc << " != " << info->data_crc;
    SpoilFlashHeader(info);
    info->status = kUploadCrcMismatch;
  }
  if (info->status == kUploadFine) {
    page = WriteLastBlock(info) ? kSuccessPage : kFailurePage;
  }
  if (info->status != kUploadFine && !page) {
    page = kFailurePage;
    if (info->status == kUploadWriteFailed) SpoilFlashHeader(info);
    KX_LOG(KX_LOG_ERROR) << "upload failed : " << info->status;
  }
  info->page_written = true;
  return page;
}

// The whole image fits in the buffer: its header is checked only now.
void FirmwareUpload::CheckHeaderAtEnd(upload_info* info) {
  if (buf_offset_ <= kHeaderSize) {
    // Too short for a header and any data.
    info->status = kUploadHeaderRejected;
    return;
  }
  info->first_block = false;
  if (ImageCheckHeader(info, buffer_.get()) != 0) {
    info->status = kUploadHeaderRejected;
    KX_LOG(KX_LOG_ERROR) << "ImageCheckAccess Failed or Other Uploading";
  }
}

bool FirmwareUpload::WriteLastBlock(upload_info* info) {
  info->nand_opt.size = static_cast<uint32_t>(buf_offset_);
  info->nand_opt.data = buffer_.get();
  uint32_t skip = 0;
  if (kx_nand_write(&info->nand_opt, &skip) == buf_offset_) {
    KX_LOG(KX_LOG_ERROR) << "upload success";
    return true;
  }
  info->status = kUploadWriteFailed;
  KX_LOG(KX_LOG_ERROR) << "upload failed";
  // The blocks before this one carry a valid header: spoil it, so the
  // incomplete image is never taken for a whole one.
  SpoilFlashHeader(info);
  return false;
}

// Writes the accepted header back with its CRC word increased by one, padded
// to a unit, at the start of the area. The stored CRC matched that header, so
// the changed one never does.
void FirmwareUpload::SpoilFlashHeader(const upload_info* info) {
  uint8_t head[ImageHeader::kSize];
  memcpy(head, info->header, sizeof head);
  ImageHeader h = ImageHeader::Parse(head);
  ++h.ihcrc;
  h.Write(head);
  platform::nand_opt opt = {platform::kImageArea, 0, 0, sizeof head, head};
  uint32_t skip = 0;
  if (kx_nand_write(&opt, &skip) != static_cast<int>(sizeof head)) {
    KX_LOG(KX_LOG_ERROR) << "NAND_WRITE Error";
  }
}

int FirmwareUpload::ImageCheckHeader(upload_info* info, const void* header) {
  uint8_t copy[ImageHeader::kSize];
  memcpy(copy, header, sizeof copy);
  uint8_t record[platform::HwStatus::kRecordSize];
  if (!platform::PgsHwStatusRead(record)) return -1;
  uint32_t id_crc = 0;
  if (CheckImageHeader(copy, platform::HwStatus::FromRecord(record), &id_crc) != 0) return -1;
  info->id_crc = id_crc;
  memcpy(info->header, copy, sizeof copy);
  return 0;
}

}  // namespace webserver
