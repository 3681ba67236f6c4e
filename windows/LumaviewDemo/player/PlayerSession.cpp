#include "PlayerSession.h"

#include <utility>

#include "PlayerModule.h"
#include "stream/h264_depacketizer.h"

PlayerSession* PlayerSession::Start(const std::string& url, HWND window, UINT message,
                                    const RtspClient::Timeouts& timeouts) {
  auto* session = new PlayerSession(url, window, message, timeouts);
  session->AddRef();  // the worker's
  HANDLE thread = ::CreateThread(nullptr, 0, &PlayerSession::ThreadMain, session, 0, nullptr);
  if (!thread) {
    session->Release();
    session->Release();
    return nullptr;
  }
  ::CloseHandle(thread);
  return session;
}

PlayerSession::PlayerSession(const std::string& url, HWND window, UINT message,
                             const RtspClient::Timeouts& timeouts)
    : url_(url),
      client_(timeouts),
      started_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      window_(window),
      message_(message) {
  ::InitializeCriticalSection(&lock_);
  PlayerModuleAddRef();
}

PlayerSession::~PlayerSession() {
  ::DeleteCriticalSection(&lock_);
  if (started_) ::CloseHandle(started_);
  PlayerModuleRelease();
}

void PlayerSession::AddRef() { ::InterlockedIncrement(&refs_); }

void PlayerSession::Release() {
  if (::InterlockedDecrement(&refs_) == 0) delete this;
}

void PlayerSession::Cancel() {
  ::EnterCriticalSection(&lock_);
  window_ = nullptr;
  ::LeaveCriticalSection(&lock_);
  client_.Cancel();
  // A play waiting for the start returns now, even while the worker is still resolving the
  // camera's name (the one wait a cancel cannot cut short).
  ::SetEvent(started_);
}

DWORD WINAPI PlayerSession::ThreadMain(void* self) {
  auto* session = static_cast<PlayerSession*>(self);
  session->Run();
  session->Release();
  return 0;
}

void PlayerSession::Run() {
  StreamResult result = client_.Open(url_);
  if (result.ok()) result = Stream();
  client_.Close();
  SetState(State::kFailed, result);
}

// Plays until the stream fails or is cancelled; the result says which.
StreamResult PlayerSession::Stream() {
  H264Depacketizer depacketizer(client_.track().payload_type);
  H264Decoder decoder;
  if (!decoder.Open(client_.track().parameter_sets)) return MakeResult(StreamError::kNoVideo);
  std::vector<uint8_t> packet;
  std::vector<AccessUnit> units;
  Picture picture;
  for (;;) {
    StreamResult result = client_.ReadPacket(&packet);
    if (!result.ok()) return result;
    SetState(State::kPlaying, result);
    units.clear();
    depacketizer.Push(packet.data(), packet.size(), &units);
    for (const AccessUnit& unit : units) {
      if (decoder.Decode(unit, &picture)) Publish(&picture);
    }
  }
}

void PlayerSession::SetState(State state, const StreamResult& result) {
  ::EnterCriticalSection(&lock_);
  bool changed = state_ != state;
  state_ = state;
  result_ = result;
  ::LeaveCriticalSection(&lock_);
  if (!changed) return;
  ::SetEvent(started_);
  Notify();
}

void PlayerSession::Publish(Picture* picture) {
  ::EnterCriticalSection(&lock_);
  std::swap(picture_, *picture);
  new_picture_ = true;
  ::LeaveCriticalSection(&lock_);
  Notify();
}

// One message in flight at most: the window takes everything new in one go.
void PlayerSession::Notify() {
  ::EnterCriticalSection(&lock_);
  if (window_ && !posted_) posted_ = ::PostMessageW(window_, message_, 0, 0) != FALSE;
  ::LeaveCriticalSection(&lock_);
}

PlayerSession::Snapshot PlayerSession::Take(Picture* picture) {
  Snapshot snapshot;
  ::EnterCriticalSection(&lock_);
  posted_ = false;
  snapshot.state = state_;
  snapshot.result = result_;
  snapshot.new_picture = new_picture_;
  if (new_picture_) std::swap(picture_, *picture);
  new_picture_ = false;
  ::LeaveCriticalSection(&lock_);
  return snapshot;
}

PlayerSession::Snapshot PlayerSession::Peek() {
  Snapshot snapshot;
  ::EnterCriticalSection(&lock_);
  snapshot.state = state_;
  snapshot.result = result_;
  ::LeaveCriticalSection(&lock_);
  return snapshot;
}
