#include "frame_feeder.h"

#include <string.h>

#include "frame_scaler.h"

void FrameFeeder::Start() {
  const size_t bytes =
      static_cast<size_t>(videosvc::LiveFrame::kWidth) * videosvc::LiveFrame::kHeight;
  frame_.assign(bytes * 3 / 2, 128);
  memset(frame_.data(), 100, bytes);
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void FrameFeeder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FrameFeeder::Loop() {
  uint32_t seen = 0;
  std::vector<uint8_t> copy;
  while (!stop_) {
    videosvc::LiveFrame::Info info;
    if (!AnyWatched()) {
      // Nobody watches: nothing is copied or encoded. `seen` stays the held
      // picture's, so a client starting later gets the newest one at once.
      live_->WaitNew(live_->Sequence(), repeat_ms_);
      continue;
    }
    if (live_->WaitNew(seen, repeat_ms_) && live_->Copy(&copy, &info)) {
      seen = info.sequence;
      frame_.swap(copy);
      ++taken_;
    } else if (!stop_) {
      ++repeated_;
    }
    if (!stop_) Feed();
  }
}

bool FrameFeeder::AnyWatched() {
  for (int i = 0; i < server_->count(); ++i) {
    if (server_->Watched(i)) return true;
  }
  return false;
}

void FrameFeeder::Feed() {
  for (int i = 0; i < server_->count(); ++i) {
    if (!server_->Watched(i)) continue;
    const int factor = factors_[i];
    server_->Push(i, [&](uint8_t* out) {
      FrameScaler::Nv21ToI420(frame_.data(), videosvc::LiveFrame::kWidth,
                              videosvc::LiveFrame::kHeight, factor, out);
    });
  }
}
