#include "stream_result.h"

std::string StreamResult::Message() const {
  switch (error) {
    case StreamError::kNone:
      return "Playing";
    case StreamError::kBadUrl:
      return "Not an RTSP address";
    case StreamError::kUnreachable:
      return "Camera unreachable";
    case StreamError::kRefused:
      return status ? "Refused by the camera (" + std::to_string(status) + ")"
                    : std::string("Connection refused");
    case StreamError::kNotFound:
      return "Stream not found (" + std::to_string(status) + ")";
    case StreamError::kNoVideo:
      return "No H.264 video in the stream";
    case StreamError::kTimeout:
      return "The stream stopped (time-out)";
    case StreamError::kEnded:
      return "The camera closed the stream";
    case StreamError::kProtocol:
      return "Unexpected answer from the camera";
    case StreamError::kCancelled:
      return "Stopped";
  }
  return "Error";
}

const char* StreamResult::Name() const {
  switch (error) {
    case StreamError::kNone:
      return "ok";
    case StreamError::kBadUrl:
      return "bad-url";
    case StreamError::kUnreachable:
      return "unreachable";
    case StreamError::kRefused:
      return "refused";
    case StreamError::kNotFound:
      return "not-found";
    case StreamError::kNoVideo:
      return "no-video";
    case StreamError::kTimeout:
      return "timeout";
    case StreamError::kEnded:
      return "ended";
    case StreamError::kProtocol:
      return "protocol";
    case StreamError::kCancelled:
      return "cancelled";
  }
  return "error";
}
