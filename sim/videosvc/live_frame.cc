#include "live_frame.h"

#include <linux/futex.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "clock.h"

namespace videosvc {

namespace {

enum { kMagicWord, kWidthWord, kHeightWord, kFpsWord, kSeqWord, kCountWord, kUsLow, kUsHigh };

constexpr size_t kFrameBytes = static_cast<size_t>(LiveFrame::kWidth) * LiveFrame::kHeight * 3 / 2;

// Shared (not process-private) futex calls: the word lies in a file mapping.
// Sleeps while *word == value, at most timeout_ms.
void FutexWait(volatile uint32_t* word, uint32_t value, int timeout_ms) {
  timespec ts = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  syscall(SYS_futex, const_cast<uint32_t*>(word), FUTEX_WAIT, value, &ts, nullptr, 0);
}

// Wakes every process waiting on *word.
void FutexWake(volatile uint32_t* word) {
  syscall(SYS_futex, const_cast<uint32_t*>(word), FUTEX_WAKE, 0x7fffffff, nullptr, nullptr, 0);
}

}  // namespace

bool LiveFrame::Open() { return map_.Map(phys_, kHeaderBytes + kFrameBytes); }

void LiveFrame::Init(int fps) {
  *Word(kMagicWord) = 0;
  __sync_synchronize();
  *Word(kWidthWord) = kWidth;
  *Word(kHeightWord) = kHeight;
  *Word(kFpsWord) = static_cast<uint32_t>(fps);
  if (*Word(kSeqWord) & 1) *Word(kSeqWord) = *Word(kSeqWord) + 1;  // a writer that died painting
  __sync_synchronize();
  *Word(kMagicWord) = kMagic;
}

YuvCanvas LiveFrame::BeginPaint(int64_t painted_us) {
  *Word(kSeqWord) = *Word(kSeqWord) + 1;
  __sync_synchronize();
  *Word(kUsLow) = static_cast<uint32_t>(painted_us);
  *Word(kUsHigh) = static_cast<uint32_t>(static_cast<uint64_t>(painted_us) >> 32);
  return YuvCanvas(Pixels(), kWidth, kHeight);
}

void LiveFrame::EndPaint() {
  *Word(kCountWord) = *Word(kCountWord) + 1;
  __sync_synchronize();
  *Word(kSeqWord) = *Word(kSeqWord) + 1;
  FutexWake(Word(kSeqWord));
}

bool LiveFrame::WaitNew(uint32_t seen, int timeout_ms) const {
  const int64_t end = platform::MonotonicMs() + timeout_ms;
  for (;;) {
    const uint32_t seq = *Word(kSeqWord);
    if (*Word(kMagicWord) == kMagic && seq != seen && !(seq & 1)) return true;
    const int64_t left = end - platform::MonotonicMs();
    if (left <= 0) return false;
    // Wakes at the end of a frame; a header not yet set up is polled.
    FutexWait(Word(kSeqWord), seq, static_cast<int>(left < 50 ? left : 50));
  }
}

bool LiveFrame::Copy(std::vector<uint8_t>* out, Info* info) const {
  out->resize(kFrameBytes);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t seq = *Word(kSeqWord);
    if (*Word(kMagicWord) != kMagic) return false;
    if (seq & 1) {
      WaitNew(seq, 200);
      continue;
    }
    __sync_synchronize();
    info->sequence = seq;
    info->count = *Word(kCountWord);
    info->fps = *Word(kFpsWord);
    info->painted_us =
        static_cast<int64_t>(static_cast<uint64_t>(*Word(kUsHigh)) << 32 | *Word(kUsLow));
    memcpy(out->data(), Pixels(), kFrameBytes);
    __sync_synchronize();
    if (*Word(kSeqWord) == seq) return true;
  }
  return false;
}

}  // namespace videosvc
