// The code that the frame-server simulator paints into a frame's luma plane
// and the recognition stand-in reads back, so that a result proves which frame
// memory the library saw.
//
// One band of cells kCellWidth x kCellHeight pixels, starting at row kTop,
// column 0; a cell is black (16) for bit 0 and white (235) for bit 1, bytes
// most significant bit first. Content bytes: 'K' 'P', frame number (32 bits,
// little-endian), space state, plate length n (at most kMaxPlate), n plate
// bytes (GB2312), then CRC-16/CCITT-FALSE of all previous bytes, big-endian.
#ifndef PLATESCAN_ALGSTUB_FRAME_CODE_H_
#define PLATESCAN_ALGSTUB_FRAME_CODE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class FrameCode {
 public:
  static constexpr int kTop = 64;
  static constexpr int kCellWidth = 4;
  static constexpr int kCellHeight = 8;
  static constexpr size_t kMaxPlate = 31;

  struct Content {
    uint32_t frame_no = 0;
    uint8_t state = 0;
    std::string plate;  // GB2312 bytes, no NUL
  };

  // Paints `content` into the luma plane of a `width` x `height` frame. Returns
  // false, painting nothing, when the plate is too long or the frame too small.
  static bool Paint(const Content& content, uint8_t* luma, int width, int height);
  // Fills the code band with mid grey, which decodes as no code.
  static void Clear(uint8_t* luma, int width, int height);
  // Reads the code. Returns false when there is none or its check fails.
  static bool Decode(const uint8_t* luma, int width, int height, Content* out);

  static uint16_t Crc16(const uint8_t* data, size_t size);

 private:
  static std::vector<uint8_t> Serialize(const Content& content);
  static bool Fits(size_t bytes, int width, int height);
  static void PaintCell(uint8_t* luma, int width, size_t cell, bool one);
  static bool ReadCell(const uint8_t* luma, int width, size_t cell);
  static bool ReadBytes(const uint8_t* luma, int width, size_t first, size_t count,
                        std::vector<uint8_t>* out);
};

#endif  // PLATESCAN_ALGSTUB_FRAME_CODE_H_
