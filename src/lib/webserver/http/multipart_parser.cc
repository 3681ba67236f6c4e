#include "multipart_parser.h"

#include <string.h>

#include <algorithm>

#include "http_text.h"

namespace webserver {

namespace {

// Longest part header block and boundary line accepted.
constexpr size_t kMaxHeaders = 8192;
constexpr size_t kMaxBoundary = 200;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of parameter `key` in a header value (`form-data; name="a"`).
std::string Param(std::string_view value, std::string_view key) {
  size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string_view::npos) {
    std::string_view rest = Trim(value.substr(++pos));
    if (!StartsWithIgnoreCase(rest, key) || rest.size() <= key.size() || rest[key.size()] != '=')
      continue;
    rest.remove_prefix(key.size() + 1);
    if (!rest.empty() && rest[0] == '"') {
      size_t end = rest.find('"', 1);
      return std::string(rest.substr(1, end == std::string_view::npos ? end : end - 1));
    }
    return std::string(Trim(rest.substr(0, rest.find(';'))));
  }
  return std::string();
}

}  // namespace

std::optional<std::string> MultipartParser::BoundaryOf(std::string_view content_type) {
  if (!StartsWithIgnoreCase(Trim(content_type), "multipart/")) return std::nullopt;
  std::string b = Param(content_type, "boundary");
  if (b.empty() || b.size() > kMaxBoundary) return std::nullopt;
  return b;
}

MultipartParser::MultipartParser(std::string boundary, Listener* listener)
    : delimiter_("\r\n--" + boundary), listener_(listener), buf_("\r\n") {
  // A shorter move than possible is always safe: moves are capped at 255.
  const size_t last = delimiter_.size() - 1;
  skip_.fill(static_cast<uint8_t>(std::min<size_t>(delimiter_.size(), 255)));
  for (size_t i = 0; i < last; ++i) {
    skip_[static_cast<uint8_t>(delimiter_[i])] =
        static_cast<uint8_t>(std::min<size_t>(last - i, 255));
  }
}
// The leading CRLF lets the first delimiter, which may open the body, be
// found like every later one.

bool MultipartParser::Feed(std::string_view piece) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kEpilogue) return true;
  if (buf_.empty() && (state_ == State::kData || state_ == State::kPreamble)) {
    ScanInPlace(piece);
  } else {
    buf_.append(piece.data(), piece.size());
  }
  while (Step()) {
  }
  return state_ != State::kFailed;
}

void MultipartParser::Finish() {
  if (state_ != State::kData) return;
  if (!buf_.empty()) listener_->OnPartData(buf_);
  buf_.clear();
  state_ = State::kEpilogue;
  listener_->OnPartEnd();
}

// Runs one state as far as the buffered bytes allow; false when more input is
// needed or parsing has ended.
bool MultipartParser::Step() {
  switch (state_) {
    case State::kPreamble:
      return FindDelimiter(false);
    case State::kData:
      return FindDelimiter(true);
    case State::kAfterDelimiter:
      return AfterDelimiter();
    case State::kHeaders:
      return Headers();
    case State::kEpilogue:
      buf_.clear();
      return false;
    case State::kFailed:
      return false;
  }
  return false;
}

// Horspool's search: the byte under the delimiter's last position tells how
// far it may move on, mostly its whole length in file data.
size_t MultipartParser::Find(std::string_view data) const {
  const size_t size = delimiter_.size();
  const char last = delimiter_[size - 1];
  for (size_t at = 0; at + size <= data.size();) {
    const char c = data[at + size - 1];
    if (c == last && memcmp(data.data() + at, delimiter_.data(), size - 1) == 0) return at;
    at += skip_[static_cast<uint8_t>(c)];
  }
  return std::string_view::npos;
}

size_t MultipartParser::HeldBack(std::string_view data) const {
  const size_t longest = std::min(data.size(), delimiter_.size() - 1);
  for (size_t keep = longest; keep > 0; --keep) {
    const char* tail = data.data() + data.size() - keep;
    if (*tail == '\r' && memcmp(tail, delimiter_.data(), keep) == 0) return keep;
  }
  return 0;
}

void MultipartParser::ScanInPlace(std::string_view piece) {
  const bool in_data = state_ == State::kData;
  // Searched and handed on a window at a time, so that the listener finds
  // the bytes still in the cache.
  constexpr size_t kWindow = 16384;
  const size_t reach = kWindow + delimiter_.size() - 1;  // a delimiter starting in the window
  while (true) {
    const std::string_view span = piece.substr(0, reach);
    const size_t pos = Find(span);
    if (pos != std::string_view::npos) {
      if (in_data) {
        if (pos > 0) listener_->OnPartData(piece.substr(0, pos));
        listener_->OnPartEnd();
      }
      piece.remove_prefix(pos + delimiter_.size());
      buf_.assign(piece.data(), piece.size());
      state_ = State::kAfterDelimiter;
      return;
    }
    if (span.size() == piece.size()) break;
    if (in_data) listener_->OnPartData(piece.substr(0, kWindow));
    piece.remove_prefix(kWindow);
  }
  const size_t keep = HeldBack(piece);
  if (in_data && piece.size() > keep) listener_->OnPartData(piece.substr(0, piece.size() - keep));
  buf_.assign(piece.data() + piece.size() - keep, keep);
}

bool MultipartParser::FindDelimiter(bool in_data) {
  size_t pos = Find(buf_);
  if (pos == std::string::npos) {
    // Keep what could be the start of a delimiter split across pieces.
    size_t flush = buf_.size() - HeldBack(buf_);
    if (in_data && flush > 0) listener_->OnPartData(std::string_view(buf_).substr(0, flush));
    buf_.erase(0, flush);
    return false;
  }
  if (in_data) {
    if (pos > 0) listener_->OnPartData(std::string_view(buf_).substr(0, pos));
    listener_->OnPartEnd();
  }
  buf_.erase(0, pos + delimiter_.size());
  state_ = State::kAfterDelimiter;
  return true;
}

bool MultipartParser::AfterDelimiter() {
  if (buf_.size() < 2) return false;
  if (buf_.compare(0, 2, "--") == 0) {
    state_ = State::kEpilogue;
    return true;
  }
  size_t eol = buf_.find("\r\n");
  if (eol == std::string::npos) {
    if (buf_.size() > kMaxBoundary) Fail();
    return false;
  }
  if (!Trim(std::string_view(buf_).substr(0, eol)).empty()) {
    Fail();  // only transport padding may follow a delimiter
    return false;
  }
  buf_.erase(0, eol + 2);
  state_ = State::kHeaders;
  return true;
}

bool MultipartParser::Headers() {
  size_t end;
  std::string_view block;
  if (buf_.compare(0, 2, "\r\n") == 0) {
    end = 2;  // a part without header lines
  } else {
    size_t pos = buf_.find("\r\n\r\n");
    if (pos == std::string::npos) {
      if (buf_.size() > kMaxHeaders) Fail();
      return false;
    }
    block = std::string_view(buf_).substr(0, pos);
    end = pos + 4;
  }
  if (end - 2 > kMaxHeaders) {
    Fail();
    return false;
  }
  std::string name, file_name;
  while (!block.empty()) {
    size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(Trim(line.substr(0, colon)), "Content-Disposition")) continue;
    std::string_view value = line.substr(colon + 1);
    name = Param(value, "name");
    file_name = Param(value, "filename");
  }
  buf_.erase(0, end);
  state_ = State::kData;
  listener_->OnPartBegin(name, file_name);
  return true;
}

}  // namespace webserver
