// Moves the live picture into the streams: a thread waits for each picture
// the video service completes (LiveFrame) and, while someone watches a
// stream, copies it out of shared memory and for every watched stream scales
// it and pushes it. When no new
// picture comes within two picture periods (the video service is late,
// stopped or restarting), the last one (grey before the first) is sent
// again, so that clients keep playing at the stream's rate and get their
// key frames.
#ifndef SIM_RTSP_FRAME_FEEDER_H_
#define SIM_RTSP_FRAME_FEEDER_H_

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include "live_frame.h"
#include "stream_server.h"

class FrameFeeder {
 public:
  // `factors[i]` is the scale factor of stream `i` of `server`; `fps` the
  // streams' picture rate.
  FrameFeeder(videosvc::LiveFrame* live, StreamServer* server, const std::vector<int>& factors,
              int fps)
      : live_(live), server_(server), factors_(factors), repeat_ms_(2000 / fps) {}
  ~FrameFeeder() { Stop(); }
  FrameFeeder(const FrameFeeder&) = delete;
  FrameFeeder& operator=(const FrameFeeder&) = delete;

  // Starts the thread (grey is held until the first picture).
  void Start();
  // Ends the thread (within a picture's wait).
  void Stop();
  // Live pictures taken from shared memory so far, and those sent again.
  uint64_t taken() const { return taken_; }
  uint64_t repeated() const { return repeated_; }

 private:
  // The thread: takes each new picture while anyone watches, or repeats the
  // held one when none comes in time.
  void Loop();
  // True while any stream has a client.
  bool AnyWatched();
  // Scales the held picture for every watched stream and pushes it.
  void Feed();

  videosvc::LiveFrame* live_;
  StreamServer* server_;
  std::vector<int> factors_;
  int repeat_ms_;
  std::vector<uint8_t> frame_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> repeated_{0};
};

#endif  // SIM_RTSP_FRAME_FEEDER_H_
