#include "rtsp_client.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char kUserAgent[] = "LumaviewPlayer/1.0";
const size_t kMaxHeaderBytes = 16384;
const size_t kMaxBodyBytes = 65536;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

StreamResult FromSocket(SocketStatus status) {
  switch (status) {
    case SocketStatus::kOk:
      return StreamResult();
    case SocketStatus::kTimeout:
      return MakeResult(StreamError::kTimeout);
    case SocketStatus::kCancelled:
      return MakeResult(StreamError::kCancelled);
    case SocketStatus::kRefused:
      return MakeResult(StreamError::kRefused);
    case SocketStatus::kUnreachable:
      return MakeResult(StreamError::kUnreachable);
    case SocketStatus::kClosed:
    case SocketStatus::kError:
      break;
  }
  return MakeResult(StreamError::kEnded);
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

RtspClient::RtspClient(const Timeouts& timeouts) : timeouts_(timeouts) {}

StreamResult RtspClient::Open(const std::string& url) {
  if (!RtspUrl::Parse(url, &url_)) return MakeResult(StreamError::kBadUrl);
  StreamResult result = FromSocket(socket_.Connect(url_.host, url_.port, timeouts_.connect_ms));
  if (!result.ok()) return result;
  Response response;
  result = Request("OPTIONS", url_.request, "", &response);
  if (result.ok()) result = Describe();
  if (result.ok()) result = Setup();
  if (result.ok()) {
    std::string play_uri = ResolveControl(base_, track_.session_control);
    result = Request("PLAY", play_uri, "Range: npt=0.000-\r\n", &response);
  }
  last_keepalive_ = Clock::now();
  return result;
}

StreamResult RtspClient::Describe() {
  Response response;
  StreamResult result = Request("DESCRIBE", url_.request, "Accept: application/sdp\r\n", &response);
  if (!result.ok()) return result;
  if (!SdpH264Track::Parse(response.body, &track_)) return MakeResult(StreamError::kNoVideo);
  base_ = response.headers.count("content-base")       ? response.headers["content-base"]
          : response.headers.count("content-location") ? response.headers["content-location"]
                                                       : url_.request;
  return result;
}

StreamResult RtspClient::Setup() {
  Response response;
  StreamResult result = Request("SETUP", ResolveControl(base_, track_.control),
                                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", &response);
  if (!result.ok()) return result;
  std::string session = response.headers["session"];
  size_t semicolon = session.find(';');
  session_ = Trim(session.substr(0, semicolon));
  size_t timeout_at = session.find("timeout=");
  if (timeout_at != std::string::npos) {
    int seconds = std::atoi(session.c_str() + timeout_at + 8);
    if (seconds > 0) session_timeout_s_ = seconds;
  }
  const std::string& transport = response.headers["transport"];
  size_t channel_at = transport.find("interleaved=");
  if (session_.empty() || channel_at == std::string::npos)
    return MakeResult(StreamError::kProtocol);
  channel_ = std::atoi(transport.c_str() + channel_at + 12);
  return result;
}

StreamResult RtspClient::SendRequest(const std::string& method, const std::string& uri,
                                     const std::string& headers) {
  std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                     "\r\nUser-Agent: " + kUserAgent + "\r\n";
  if (!session_.empty()) text += "Session: " + session_ + "\r\n";
  text += headers + "\r\n";
  return FromSocket(socket_.SendAll(text.data(), text.size(), timeouts_.response_ms));
}

// Sends a request and waits for its answer, skipping interleaved data meanwhile.
StreamResult RtspClient::Request(const std::string& method, const std::string& uri,
                                 const std::string& headers, Response* response) {
  StreamResult result = SendRequest(method, uri, headers);
  if (!result.ok()) return result;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeouts_.response_ms);
  for (;;) {
    int channel = 0;
    std::vector<uint8_t> data;
    Item item = TakeItem(response, &channel, &data);
    if (item == Item::kBad) return MakeResult(StreamError::kProtocol);
    if (item == Item::kResponse) {
      if (response->headers["cseq"] != std::to_string(cseq_)) continue;
      return StatusResult(response->status);
    }
    if (item != Item::kIncomplete) continue;
    result = Fill(deadline);
    if (!result.ok()) return result;
  }
}

StreamResult RtspClient::StatusResult(int status) const {
  if (status >= 200 && status < 300) return StreamResult();
  return MakeResult(status == 404 ? StreamError::kNotFound : StreamError::kRefused, status);
}

// Reads more bytes into the input buffer.
StreamResult RtspClient::Fill(Clock::time_point deadline) {
  if (input_at_ > 0 && input_at_ == input_.size()) {
    input_.clear();
    input_at_ = 0;
  } else if (input_at_ > 65536) {
    input_.erase(0, input_at_);
    input_at_ = 0;
  }
  char chunk[16384];
  size_t received = 0;
  SocketStatus status =
      socket_.Receive(chunk, sizeof chunk, &received, MillisecondsUntil(deadline));
  if (status != SocketStatus::kOk) return FromSocket(status);
  input_.append(chunk, received);
  return StreamResult();
}

// Takes one complete item off the input: an interleaved frame ('$', channel, 16-bit length,
// data) or an RTSP message (a server's request is taken and dropped as kNone).
RtspClient::Item RtspClient::TakeItem(Response* response, int* channel,
                                      std::vector<uint8_t>* data) {
  size_t available = input_.size() - input_at_;
  if (available == 0) return Item::kIncomplete;
  if (input_[input_at_] == '$') {
    if (available < 4) return Item::kIncomplete;
    const unsigned char* head = reinterpret_cast<const unsigned char*>(input_.data() + input_at_);
    size_t length = (static_cast<size_t>(head[2]) << 8) | head[3];
    if (available < 4 + length) return Item::kIncomplete;
    *channel = head[1];
    data->assign(head + 4, head + 4 + length);
    input_at_ += 4 + length;
    return Item::kData;
  }
  return TakeResponse(response);
}

RtspClient::Item RtspClient::TakeResponse(Response* response) {
  size_t end = input_.find("\r\n\r\n", input_at_);
  if (end == std::string::npos) {
    return input_.size() - input_at_ > kMaxHeaderBytes ? Item::kBad : Item::kIncomplete;
  }
  std::string head = input_.substr(input_at_, end - input_at_);
  Response parsed;
  size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  bool is_response = status_line.compare(0, 9, "RTSP/1.0 ") == 0;
  if (is_response) parsed.status = std::atoi(status_line.c_str() + 9);
  while (line_end != std::string::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      parsed.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  size_t body_length = static_cast<size_t>(std::atol(parsed.headers["content-length"].c_str()));
  if (body_length > kMaxBodyBytes) return Item::kBad;
  if (input_.size() < end + 4 + body_length) return Item::kIncomplete;
  parsed.body = input_.substr(end + 4, body_length);
  input_at_ = end + 4 + body_length;
  if (!is_response)
    return status_line.find(" RTSP/1.0") != std::string::npos ? Item::kNone : Item::kBad;
  *response = parsed;
  return Item::kResponse;
}

StreamResult RtspClient::ReadPacket(std::vector<uint8_t>* packet) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeouts_.data_ms);
  for (;;) {
    KeepAliveIfDue();
    Response response;
    int channel = -1;
    Item item = TakeItem(&response, &channel, packet);
    if (item == Item::kBad) return MakeResult(StreamError::kProtocol);
    if (item == Item::kData && channel == channel_) return StreamResult();
    if (item != Item::kIncomplete) continue;
    StreamResult result = Fill(deadline);
    if (!result.ok()) return result;
  }
}

// GET_PARAMETER keeps the session alive; its answer is skipped by ReadPacket.
void RtspClient::KeepAliveIfDue() {
  if (Clock::now() - last_keepalive_ < std::chrono::seconds(session_timeout_s_) / 2) return;
  last_keepalive_ = Clock::now();
  SendRequest("GET_PARAMETER", ResolveControl(base_, track_.session_control), "");
}

void RtspClient::Close() {
  if (!session_.empty() && !socket_.cancelled()) {
    SendRequest("TEARDOWN", ResolveControl(base_, track_.session_control), "");
  }
  session_.clear();
  socket_.Cancel();
}
