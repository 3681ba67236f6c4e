#include "frame_code.h"

#include <string.h>

namespace {

constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kGrey = 128;
constexpr size_t kFixedBytes = 8;  // magic, frame number, state, plate length
constexpr size_t kCrcBytes = 2;

}  // namespace

uint16_t FrameCode::Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::vector<uint8_t> FrameCode::Serialize(const Content& c) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kFixedBytes + c.plate.size() + kCrcBytes);
  bytes.push_back('K');
  bytes.push_back('P');
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(c.frame_no >> (8 * i)));
  bytes.push_back(c.state);
  bytes.push_back(static_cast<uint8_t>(c.plate.size()));
  for (char ch : c.plate) bytes.push_back(static_cast<uint8_t>(ch));
  const uint16_t crc = Crc16(bytes.data(), bytes.size());
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.push_back(static_cast<uint8_t>(crc));
  return bytes;
}

bool FrameCode::Fits(size_t bytes, int width, int height) {
  if (width <= 0 || height < kTop + kCellHeight) return false;
  return bytes * 8 <= static_cast<size_t>(width / kCellWidth);
}

void FrameCode::PaintCell(uint8_t* luma, int width, size_t cell, bool one) {
  for (int row = kTop; row < kTop + kCellHeight; ++row) {
    memset(luma + static_cast<size_t>(row) * width + cell * kCellWidth, one ? kWhite : kBlack,
           kCellWidth);
  }
}

bool FrameCode::ReadCell(const uint8_t* luma, int width, size_t cell) {
  unsigned sum = 0;
  for (int row = kTop; row < kTop + kCellHeight; ++row) {
    const uint8_t* p = luma + static_cast<size_t>(row) * width + cell * kCellWidth;
    for (int x = 0; x < kCellWidth; ++x) sum += p[x];
  }
  return sum / (kCellWidth * kCellHeight) >= kGrey;
}

bool FrameCode::ReadBytes(const uint8_t* luma, int width, size_t first, size_t count,
                          std::vector<uint8_t>* out) {
  if (!Fits(first + count, width, kTop + kCellHeight)) return false;
  for (size_t i = first; i < first + count; ++i) {
    uint8_t byte = 0;
    for (size_t bit = 0; bit < 8; ++bit) {
      byte = static_cast<uint8_t>((byte << 1) | (ReadCell(luma, width, i * 8 + bit) ? 1 : 0));
    }
    out->push_back(byte);
  }
  return true;
}

bool FrameCode::Paint(const Content& content, uint8_t* luma, int width, int height) {
  if (content.plate.size() > kMaxPlate) return false;
  const std::vector<uint8_t> bytes = Serialize(content);
  if (!Fits(bytes.size(), width, height)) return false;
  Clear(luma, width, height);
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (size_t bit = 0; bit < 8; ++bit) {
      PaintCell(luma, width, i * 8 + bit, (bytes[i] >> (7 - bit)) & 1);
    }
  }
  return true;
}

void FrameCode::Clear(uint8_t* luma, int width, int height) {
  if (width <= 0 || height < kTop + kCellHeight) return;
  memset(luma + static_cast<size_t>(kTop) * width, kGrey, static_cast<size_t>(kCellHeight) * width);
}

bool FrameCode::Decode(const uint8_t* luma, int width, int height, Content* out) {
  if (!luma || height < kTop + kCellHeight) return false;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(luma, width, 0, kFixedBytes, &bytes)) return false;
  if (bytes[0] != 'K' || bytes[1] != 'P' || bytes[7] > kMaxPlate) return false;
  if (!ReadBytes(luma, width, kFixedBytes, bytes[7] + kCrcBytes, &bytes)) return false;
  const size_t body = bytes.size() - kCrcBytes;
  const uint16_t crc = static_cast<uint16_t>((bytes[body] << 8) | bytes[body + 1]);
  if (crc != Crc16(bytes.data(), body)) return false;
  out->frame_no = static_cast<uint32_t>(bytes[2]) | (static_cast<uint32_t>(bytes[3]) << 8) |
                  (static_cast<uint32_t>(bytes[4]) << 16) | (static_cast<uint32_t>(bytes[5]) << 24);
  out->state = bytes[6];
  out->plate.assign(bytes.begin() + kFixedBytes, bytes.begin() + static_cast<ptrdiff_t>(body));
  return true;
}
