#include "frame_decoder.h"

#include <json/json.h>
#include <stdio.h>

namespace guidescreen {

namespace {

const char kDefaultLayout[] =
    "{\"pro_cfg\":[{\"header\":\"BB88\"},{\"enable\":1},{\"license\":1},{\"licensecolor\":0},"
    "{\"licenseconf\":0},{\"licensetype\":0},{\"trigger\":0},{\"carcolor\":0},{\"time\":0},"
    "{\"framestatus\":1},{\"occupyline\":0},{\"headconf\":0},{\"freenum\":1},{\"framenum\":1},"
    "{\"framename\":1},{\"checkbegin\":2},{\"checkend\":2},{\"checksum\":2},{\"end\":\"33\"}]}";

// The plate characters by code, as UTF-8.
const char* const kPlateChars[41] = {
    "京", "津", "冀", "晋", "蒙", "辽", "吉", "黑", "沪", "苏", "浙", "皖", "闽", "赣",
    "鲁", "豫", "鄂", "湘", "粤", "桂", "琼", "渝", "川", "贵", "云", "藏", "陕", "甘",
    "青", "宁", "新", "港", "澳", "台", "警", "使", "WJ", "领", "学", "民", "航"};

std::vector<uint8_t> HexBytes(const std::string& text) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  std::vector<uint8_t> out;
  size_t n = std::min<size_t>(text.size(), 32);
  for (size_t i = 0; i + 1 < n; i += 2)
    out.push_back(static_cast<uint8_t>(nib(text[i]) << 4 | nib(text[i + 1])));
  if (n % 2 == 1) out.push_back(static_cast<uint8_t>(nib(text[n - 1])));
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == 0) out.resize(i);  // the frame carries the bytes up to the first 00
  }
  return out;
}

// Plate bytes: codes below 41 are the characters of the table (0 is 京, so
// only trailing zeros are padding), 0x30-0x79 are ASCII, 0xFF an unknown
// character. An 8-byte field carries its first code plus 0x80.
std::string PlateText(const uint8_t* p, size_t width) {
  size_t used = width;
  while (used > 0 && p[used - 1] == 0) --used;
  if (used == 0) return "(none)";
  std::string out;
  for (size_t i = 0; i < used; ++i) {
    uint8_t c = p[i];
    if (i == 0 && width == 8) c = static_cast<uint8_t>(c - 0x80);
    if (c < 41) {
      out += kPlateChars[c];
    } else if (c >= 0x30 && c < 0x7A) {
      out += static_cast<char>(c);
    } else {
      out += "?";
    }
  }
  return out;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

FrameDecoder::FrameDecoder() { SetLayout(kDefaultLayout); }

bool FrameDecoder::SetLayout(const std::string& json_text) {
  Json::Value doc;
  if (!Json::Reader().parse(json_text, doc) || !doc.isObject()) return false;
  const Json::Value& list = doc["pro_cfg"];
  if (!list.isNull() && !list.isArray()) return false;
  std::vector<Field> fields;
  try {
    for (const Json::Value& e : list) {
      Json::Value::Members names = e.getMemberNames();
      if (names.empty()) return false;
      const std::string& name = names[0];
      if (name == "checkbegin")
        check_begin_ = e[name].asUInt();
      else if (name == "checkend")
        check_end_ = e[name].asUInt() - 1;
      else if (name == "checksum")
        check_mode_ = e[name].asUInt();
      if (name == "checkbegin" || name == "checkend" || name == "encode") continue;
      if (name != "header" && name != "end" && name != "checksum" && e[name].asUInt() == 0)
        continue;
      Field f{name, {}};
      if (name == "header" || name == "end") f.bytes = HexBytes(e[name].asString());
      fields.push_back(f);
    }
  } catch (const Json::Exception&) {
    return false;
  }
  fields_ = fields;
  return true;
}

std::string FrameDecoder::Hex(const uint8_t* data, size_t len) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < len; ++i) {
    snprintf(b, sizeof(b), i ? " %02X" : "%02X", data[i]);
    out += b;
  }
  return out;
}

int FrameDecoder::DecodeYb(std::string* line) const {
  const size_t n = buf_.size();
  if (n >= 1 && buf_[0] != 0xAA) return -1;
  if (n >= 3 && buf_[2] != 0x17) return -1;
  if (n < 4) return 0;
  size_t d = buf_[3];
  if (d < 1 || d > 10) return -1;
  if (n < d + 5) return 0;
  uint8_t x = 0x03;
  for (size_t i = 0; i < 4 + d; ++i) x ^= buf_[i];
  std::string digits(buf_.begin() + 4, buf_.begin() + 4 + d);
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
  }
  if (x != buf_[4 + d]) return -1;
  *line = "YB display " + std::to_string(buf_[1]) + ": " + digits + " free";
  return static_cast<int>(d + 5);
}

int FrameDecoder::DecodeSw(std::string* line) const {
  const size_t n = buf_.size();
  if (n >= 1 && buf_[0] != 0xAA) return -1;
  if (n >= 2 && buf_[1] != 0x04) return -1;
  if (n >= 4 && buf_[3] != 0x01 && buf_[3] != 0x02) return -1;
  if (n < 6) return 0;
  if (buf_[4] != (buf_[0] ^ buf_[1] ^ buf_[2] ^ buf_[3]) || buf_[5] != 0x55) return -1;
  *line = "SW space " + std::to_string(buf_[2]) + ": " + (buf_[3] == 0x02 ? "free" : "occupied");
  return 6;
}

// One field of a configurable frame at *pos; same results as the decoders.
int FrameDecoder::DecodeField(const Field& f, size_t* pos, bool* eight, size_t* plate_pos,
                              std::string* text) const {
  const size_t n = buf_.size();
  const uint8_t* p = buf_.data() + *pos;
  size_t avail = n - *pos;
  size_t width = 1;
  if (f.name == "header" || f.name == "end") {
    width = f.bytes.size();
    for (size_t i = 0; i < width && i < avail; ++i) {
      if (p[i] != f.bytes[i]) return -1;
    }
  } else if (f.name == "license") {
    if (avail < 1) return 0;
    *eight = (p[0] >= 0x80 && p[0] <= 0xA8) || p[0] == 0x7F;
    *plate_pos = *pos;
    width = *eight ? 8 : 7;
    if (avail >= width) *text += " plate=" + PlateText(p, width);
  } else if (f.name == "time" || f.name == "freenum" || f.name == "framenum") {
    width = 4;
    if (avail >= 4) *text += " " + f.name + "=" + std::to_string(Le32(p));
  } else if (f.name == "framename") {
    if (avail < 1) return 0;
    if (p[0] > 32) return -1;
    width = 1 + p[0];
    if (avail >= width) *text += " name=" + std::string(p + 1, p + width);
  } else if (f.name == "checksum") {
    unsigned int b = check_begin_, e = check_end_, l = static_cast<unsigned int>(*pos);
    if (b > l || l < e || b >= e || check_mode_ > 1) return 1;  // no check byte here
    bool covers_plate = *eight && b <= *plate_pos && *plate_pos < e && e < l;
    if (covers_plate) ++e;
    if (avail < 1) return 0;
    uint8_t sum = 0;
    for (unsigned int i = b; i < e; ++i) sum = check_mode_ == 0 ? sum ^ buf_[i] : sum + buf_[i];
    *text += sum == p[0] ? " check=ok" : " check=BAD";
  } else if (avail >= 1) {
    *text += " " + f.name + "=" + std::to_string(p[0]);
  }
  if (avail < width) return 0;
  *pos += width;
  return 1;
}

int FrameDecoder::DecodeConfigurable(std::string* line) const {
  if (fields_.empty()) return -1;
  size_t pos = 0;
  bool eight = false;
  size_t plate_pos = 0;
  std::string text;
  for (const Field& f : fields_) {
    int r = DecodeField(f, &pos, &eight, &plate_pos, &text);
    if (r <= 0) return r;
  }
  if (pos == 0) return -1;
  *line = "frame" + text;
  return static_cast<int>(pos);
}

std::vector<std::string> FrameDecoder::TakeJunk() {
  std::vector<std::string> out;
  if (!junk_.empty()) out.push_back("unknown bytes: " + Hex(junk_.data(), junk_.size()));
  junk_.clear();
  return out;
}

std::vector<std::string> FrameDecoder::Feed(const uint8_t* data, size_t len) {
  std::vector<std::string> out;
  buf_.insert(buf_.end(), data, data + len);
  while (!buf_.empty()) {
    std::string line;
    int results[3] = {DecodeYb(&line), 0, 0};
    if (results[0] <= 0) results[1] = DecodeSw(&line);
    if (results[0] <= 0 && results[1] <= 0) results[2] = DecodeConfigurable(&line);
    int used = std::max(results[0], std::max(results[1], results[2]));
    if (used > 0) {
      for (std::string& j : TakeJunk()) out.push_back(j);
      out.push_back(line + "  [" + Hex(buf_.data(), static_cast<size_t>(used)) + "]");
      buf_.erase(buf_.begin(), buf_.begin() + used);
      continue;
    }
    if (results[0] == 0 || results[1] == 0 || results[2] == 0) break;  // wait for more
    junk_.push_back(buf_[0]);
    buf_.erase(buf_.begin());
  }
  return out;
}

std::vector<std::string> FrameDecoder::Flush() {
  junk_.insert(junk_.end(), buf_.begin(), buf_.end());
  buf_.clear();
  return TakeJunk();
}

}  // namespace guidescreen
