// The live picture of the simulated camera, shared between processes through
// the device root's memory: one page of header at a fixed physical address
// (default 0x84400000, past the recognition's frame buffer), then one YVU
// 4:2:0 semi-planar frame of kWidth x kHeight (the layout of YuvCanvas).
//
// Header words (32 bits, native order): 0 magic "LIVE", 1 width, 2 height,
// 3 frames per second, 4 sequence (odd while a frame is being painted,
// incremented before and after), 5 frames painted, 6-7 wall-clock
// microseconds when the last frame's painting began. The video service is the
// only writer; readers wait on the sequence word (a futex, so a reader wakes
// as soon as a frame is complete) and copy the frame while the sequence stays
// the same and even.
#ifndef SIM_VIDEOSVC_LIVE_FRAME_H_
#define SIM_VIDEOSVC_LIVE_FRAME_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "device_root.h"
#include "yuv_canvas.h"

namespace videosvc {

class LiveFrame {
 public:
  static constexpr uint32_t kDefaultPhys = 0x84400000;
  static constexpr uint32_t kMagic = 0x4556494c;  // "LIVE" in memory order
  static constexpr size_t kHeaderBytes = 4096;
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  // What a reader learns about the frame it copied.
  struct Info {
    uint32_t sequence = 0;
    uint32_t count = 0;
    uint32_t fps = 0;
    int64_t painted_us = 0;  // wall clock
  };

  explicit LiveFrame(uint32_t phys = kDefaultPhys) : phys_(phys) {}

  // Maps the header and the frame. False (logged) when the memory device
  // cannot be mapped.
  bool Open();
  // Writer: marks the header valid for `fps` frames per second.
  void Init(int fps);
  // Writer: starts a frame (the sequence turns odd) and returns a canvas on it.
  YuvCanvas BeginPaint(int64_t painted_us);
  // Writer: completes the frame (the sequence turns even) and wakes readers.
  void EndPaint();

  // Reader: true when a valid header shows a complete frame whose sequence
  // differs from `seen`, waiting up to `timeout_ms` for one.
  bool WaitNew(uint32_t seen, int timeout_ms) const;
  // Reader: the current sequence word.
  uint32_t Sequence() const { return *Word(kSequenceWord); }
  // Reader: copies the current complete frame (YuvCanvas::FrameBytes bytes)
  // into *out. False when no writer has set up the header yet, or the writer
  // kept painting over every attempt.
  bool Copy(std::vector<uint8_t>* out, Info* info) const;

 private:
  static constexpr int kSequenceWord = 4;

  // Header word `i`, and the first byte of the picture.
  volatile uint32_t* Word(int i) const { return map_.Word(static_cast<size_t>(i) * 4); }
  uint8_t* Pixels() const { return const_cast<uint8_t*>(map_.Bytes()) + kHeaderBytes; }

  uint32_t phys_;
  devroot::PhysMap map_;
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_LIVE_FRAME_H_
