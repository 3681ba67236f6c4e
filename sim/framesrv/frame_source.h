// The frame server's video side: one 1920 x 1080 YUV 4:2:0 frame buffer at a
// fixed physical address in the device root's memory, into which each frame's
// plate text and space state are painted (FrameCode) before its record is sent.
#ifndef SIM_FRAMESRV_FRAME_SOURCE_H_
#define SIM_FRAMESRV_FRAME_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

#include "device_root.h"

struct FrameSpec {
  uint32_t frame_no = 0;
  uint8_t state = 0;
  std::string plate;         // GB2312 bytes
  bool blank = false;        // paint no code: the library finds nothing
  uint32_t record_phys = 0;  // physical address put in the record; 0: the buffer's own
  uint8_t trace = 0;         // record byte 192
  uint8_t verbose = 0;       // record byte 324 as sent
};

class FrameSource {
 public:
  static constexpr uint32_t kDefaultPhys = 0x84000000;
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;
  static constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
  static constexpr size_t kRecordSize = 328;
  using Record = std::array<uint8_t, kRecordSize>;

  explicit FrameSource(uint32_t phys = kDefaultPhys) : phys_(phys) {}

  // Maps the buffer and fills it with a grey picture. False (logged) on failure.
  bool Open();
  uint32_t phys() const { return phys_; }
  // Paints `spec` into the buffer and builds its frame record: frame number at
  // 0, width and height (16 bits) at 4 and 6, physical address at 12, trace
  // byte at 192, verbose byte at 324, everything else 0. False when the plate
  // does not fit the code.
  bool Prepare(const FrameSpec& spec, Record* record);
  // The mapped frame buffer (luma plane, then chroma), for painting a
  // picture before Prepare adds the code; null before Open.
  uint8_t* Pixels() { return map_.IsMapped() ? Luma() : nullptr; }

 private:
  uint8_t* Luma() const { return const_cast<uint8_t*>(map_.Bytes()); }

  uint32_t phys_;
  devroot::PhysMap map_;
};

#endif  // SIM_FRAMESRV_FRAME_SOURCE_H_
