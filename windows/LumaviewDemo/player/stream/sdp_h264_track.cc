#include "sdp_h264_track.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The number at the start of `text` and the rest after one blank; -1 when there is none.
int LeadingNumber(const std::string& text, std::string* rest) {
  size_t end = 0;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == 0 || end > 3) return -1;
  *rest = text.substr(end < text.size() ? end + 1 : end);
  return std::atoi(text.substr(0, end).c_str());
}

// Applies "a=fmtp:<pt> key=value;key=value" parameters to `track`.
void ApplyFmtp(const std::string& parameters, SdpH264Track* track) {
  std::stringstream items(parameters);
  std::string item;
  while (std::getline(items, item, ';')) {
    size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    item = item.substr(start);
    size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Lower(item.substr(0, equals)), value = item.substr(equals + 1);
    if (key == "packetization-mode") track->packetization_mode = std::atoi(value.c_str());
    if (key != "sprop-parameter-sets") continue;
    std::vector<uint8_t> sets;
    std::stringstream units(value);
    std::string unit;
    bool good = true;
    while (good && std::getline(units, unit, ',')) {
      std::vector<uint8_t> nal;
      good = DecodeBase64(unit, &nal) && !nal.empty();
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), nal.begin(), nal.end());
    }
    if (good) track->parameter_sets = sets;
  }
}

}  // namespace

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  unsigned buffer = 0;
  int bits = 0;
  size_t end = text.find_last_not_of('=');
  if (end == std::string::npos) return text.empty();
  if (text.size() - end - 1 > 2) return false;
  for (size_t i = 0; i <= end; ++i) {
    int value = Base64Value(text[i]);
    if (value < 0) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  return true;
}

bool SdpH264Track::Parse(const std::string& sdp, SdpH264Track* track) {
  SdpH264Track found;
  std::stringstream lines(sdp);
  std::string line, section;  // section: "" session level, "video" or another media
  bool have_track = false, in_candidate = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, "m=")) {
      if (have_track) break;
      in_candidate = StartsWith(line, "m=video ");
      section = line;
      found.control.clear();
      continue;
    }
    std::string rest;
    if (section.empty() && StartsWith(line, "a=control:")) {
      found.session_control = line.substr(10);
    } else if (in_candidate && StartsWith(line, "a=control:")) {
      found.control = line.substr(10);
    } else if (in_candidate && StartsWith(line, "a=rtpmap:")) {
      int pt = LeadingNumber(line.substr(9), &rest);
      if (pt >= 0 && pt < 128 && Lower(rest).rfind("h264/90000", 0) == 0) {
        found.payload_type = pt;
        have_track = true;
      }
    } else if (in_candidate && StartsWith(line, "a=fmtp:")) {
      int pt = LeadingNumber(line.substr(7), &rest);
      if (pt >= 0 && (found.payload_type < 0 || pt == found.payload_type)) ApplyFmtp(rest, &found);
    }
  }
  if (!have_track) return false;
  *track = found;
  return true;
}
