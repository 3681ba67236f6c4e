// StreamResult: the outcome of opening or reading a camera's stream, and the short text the
// player shows for it.
#pragma once

#include <string>

enum class StreamError {
  kNone,
  kBadUrl,       // not rtsp://host[:port]/path
  kUnreachable,  // no such host, no route, or no answer to the connection
  kRefused,      // the connection was refused, or the server answered with an error status
  kNotFound,     // the server knows no stream at the path (404)
  kNoVideo,      // the stream has no H.264 video track
  kTimeout,      // the server stopped answering or sending
  kEnded,        // the server closed the connection
  kProtocol,     // the server's answer could not be understood
  kCancelled,    // stopped by the user
};

struct StreamResult {
  StreamError error = StreamError::kNone;
  int status = 0;  // the RTSP status code for kRefused and kNotFound, else 0

  bool ok() const { return error == StreamError::kNone; }
  // A short English message for the control, e.g. "Stream not found (404)".
  std::string Message() const;
  // A stable lower-case name for logs and tests, e.g. "not-found".
  const char* Name() const;
};

inline StreamResult MakeResult(StreamError error, int status = 0) {
  StreamResult result;
  result.error = error;
  result.status = status;
  return result;
}
