// RtspClient: plays the H.264 track of an RTSP stream over one TCP connection (RTP and RTCP
// interleaved on it, RFC 2326 section 10.12): OPTIONS, DESCRIBE, SETUP, PLAY, then RTP packets
// until Close() sends TEARDOWN. Synchronous: one thread drives it; Cancel() may come from any
// other thread and ends whatever call is waiting at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rtsp_url.h"
#include "sdp_h264_track.h"
#include "stream_result.h"
#include "tcp_socket.h"

class RtspClient {
 public:
  struct Timeouts {
    int connect_ms = 5000;   // for the TCP connection
    int response_ms = 5000;  // for each answer to a request
    int data_ms = 5000;      // without any RTP packet of the track: the stream has stopped
  };

  explicit RtspClient(const Timeouts& timeouts);
  RtspClient() : RtspClient(Timeouts()) {}

  // Connects to `url` and sets the stream up to PLAY. kNone: RTP packets follow; otherwise
  // kBadUrl, kUnreachable, kRefused (connection refused, or a status other than 404 and 2xx
  // with `status` set), kNotFound, kNoVideo, kTimeout, kEnded, kProtocol or kCancelled.
  StreamResult Open(const std::string& url);

  // Waits for the next RTP packet of the video track and stores it in *packet (header
  // included). Sends a keep-alive when the session's half time-out has passed. Answers and
  // RTCP on the connection are skipped. kNone, kTimeout (no packet within data_ms), kEnded,
  // kProtocol, kCancelled.
  StreamResult ReadPacket(std::vector<uint8_t>* packet);

  // Sends TEARDOWN when a session is set up (without waiting for the answer) and closes.
  void Close();

  // Ends the current and every later wait with kCancelled. Any thread.
  void Cancel() { socket_.Cancel(); }

  const SdpH264Track& track() const { return track_; }

 private:
  struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  using Clock = std::chrono::steady_clock;

  StreamResult Describe();
  StreamResult Setup();
  StreamResult Request(const std::string& method, const std::string& uri,
                       const std::string& headers, Response* response);
  StreamResult SendRequest(const std::string& method, const std::string& uri,
                           const std::string& headers);
  StreamResult Fill(Clock::time_point deadline);
  enum class Item { kNone, kResponse, kData, kIncomplete, kBad };
  Item TakeItem(Response* response, int* channel, std::vector<uint8_t>* data);
  Item TakeResponse(Response* response);
  void KeepAliveIfDue();
  StreamResult StatusResult(int status) const;

  Timeouts timeouts_;
  TcpSocket socket_;
  RtspUrl url_;
  SdpH264Track track_;
  std::string base_;
  std::string session_;
  int session_timeout_s_ = 60;
  int channel_ = 0;
  int cseq_ = 0;
  std::string input_;
  size_t input_at_ = 0;
  Clock::time_point last_keepalive_;
};
