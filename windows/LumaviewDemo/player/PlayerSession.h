// PlayerSession: one play of one URL on a worker thread of its own: connect, read, depacketize,
// decode, keep the newest picture and tell the control's window that there is news.
//
// Reference counted: the control holds one reference and the worker another, so Cancel() never
// waits for the worker; the worker ends by itself soon after (every wait it makes is woken by
// the cancel) and drops its reference. The worker also holds the module, so the DLL stays loaded
// until it has ended.
#pragma once

#include <windows.h>

#include <string>

#include "stream/h264_decoder.h"
#include "stream/rtsp_client.h"
#include "stream/stream_result.h"

class PlayerSession {
 public:
  enum class State { kConnecting, kPlaying, kFailed };

  struct Snapshot {
    State state = State::kConnecting;
    StreamResult result;
    bool new_picture = false;
  };

  // Starts the worker for `url`; it posts `message` (wParam 0, lParam 0) to `window` (may be
  // null) whenever the state changes or a picture is decoded, one post at a time. Null when no
  // thread could be started.
  static PlayerSession* Start(const std::string& url, HWND window, UINT message,
                              const RtspClient::Timeouts& timeouts);

  void AddRef();
  void Release();

  // Ends the play: the worker stops at its next wait (at once when it is waiting) and no
  // further message is posted. Any thread; returns at once.
  void Cancel();

  // Signalled once the state has left kConnecting, or on Cancel().
  HANDLE started() const { return started_; }

  // The state and the result so far (new_picture false), leaving everything else as it is.
  Snapshot Peek();

  // The state, the result so far and, when a picture was decoded since the last call, that
  // picture swapped into *picture. Allows the next post.
  Snapshot Take(Picture* picture);

 private:
  PlayerSession(const std::string& url, HWND window, UINT message,
                const RtspClient::Timeouts& timeouts);
  ~PlayerSession();
  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  StreamResult Stream();
  void SetState(State state, const StreamResult& result);
  void Publish(Picture* picture);
  void Notify();

  LONG refs_ = 1;
  const std::string url_;
  RtspClient client_;
  HANDLE started_;
  CRITICAL_SECTION lock_;
  // Under lock_:
  HWND window_;
  const UINT message_;
  bool posted_ = false;
  State state_ = State::kConnecting;
  StreamResult result_;
  Picture picture_;
  bool new_picture_ = false;
};
