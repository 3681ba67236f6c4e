#include "parking_record_dump.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace dpctl {
namespace {

constexpr size_t kSpaceSize = 280;
constexpr size_t kSpaceCount = 3;
constexpr size_t kImagePathOffset = 840;
constexpr size_t kImagePathSize = 128;

enum class Kind { kText, kInt32, kUint32, kUint8 };

struct Field {
  const char* name;
  size_t offset;
  Kind kind;
  size_t size;  // for texts
};

const Field kSpaceFields[] = {
    {"license", 0, Kind::kText, 16},
    {"colorValue", 16, Kind::kText, 8},
    {"colorType", 24, Kind::kInt32, 0},
    {"type", 28, Kind::kInt32, 0},
    {"confidence", 32, Kind::kInt32, 0},
    {"bright", 36, Kind::kInt32, 0},
    {"direction", 40, Kind::kInt32, 0},
    {"left", 44, Kind::kInt32, 0},
    {"top", 48, Kind::kInt32, 0},
    {"right", 52, Kind::kInt32, 0},
    {"bottom", 56, Kind::kInt32, 0},
    {"sec", 64, Kind::kUint32, 0},
    {"usec", 68, Kind::kUint32, 0},
    {"carBright", 72, Kind::kUint8, 0},
    {"carColor", 73, Kind::kUint8, 0},
    {"dsec", 80, Kind::kUint8, 0},
    {"dmin", 81, Kind::kUint8, 0},
    {"dhour", 82, Kind::kUint8, 0},
    {"dday", 83, Kind::kUint8, 0},
    {"dmon", 84, Kind::kUint8, 0},
    {"dyear", 88, Kind::kUint32, 0},
    {"headconf", 96, Kind::kInt32, 0},
    {"enable", 100, Kind::kInt32, 0},
    {"ischange", 104, Kind::kInt32, 0},
    {"occupysplitline", 108, Kind::kInt32, 0},
    {"parkingstatus", 112, Kind::kInt32, 0},
    {"triggertype", 116, Kind::kInt32, 0},
    {"parkingframename", 120, Kind::kText, 32},
    {"imageSmallPath", 152, Kind::kText, 128},
};

uint32_t ReadLe32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A text field ends at its first NUL or at the field's end.
std::string QuotedText(const unsigned char* p, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size && p[i]; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
      out.push_back(static_cast<char>(p[i]));
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", p[i]);
      out += buf;
    }
  }
  return out + "\"";
}

std::string FieldValue(const unsigned char* base, const Field& f) {
  const unsigned char* p = base + f.offset;
  switch (f.kind) {
    case Kind::kText:
      return QuotedText(p, f.size);
    case Kind::kInt32:
      return std::to_string(static_cast<int32_t>(ReadLe32(p)));
    case Kind::kUint32:
      return std::to_string(ReadLe32(p));
    case Kind::kUint8:
      return std::to_string(p[0]);
  }
  return "";
}

}  // namespace

std::string DumpParkingRecord(const void* data, size_t size) {
  if (!data || size != kParkingRecordSize) return "";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t s = 0; s < kSpaceCount; ++s) {
    const unsigned char* space = bytes + s * kSpaceSize;
    for (const Field& f : kSpaceFields) {
      out += "space[" + std::to_string(s) + "]." + f.name + " = " + FieldValue(space, f) + "\n";
    }
  }
  out += "imagePath = " + QuotedText(bytes + kImagePathOffset, kImagePathSize) + "\n";
  return out;
}

std::string DataText(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  bool printable = true;
  for (size_t i = 0; i < size && printable; ++i) {
    printable = p[i] >= 0x20 || p[i] == '\n' || p[i] == '\r' || p[i] == '\t';
  }
  if (printable) return std::string(static_cast<const char*>(data), size);
  std::string out;
  char buf[4];
  for (size_t i = 0; i < size; ++i) {
    snprintf(buf, sizeof buf, "%02x", p[i]);
    out += buf;
    if (i + 1 < size) out.push_back((i + 1) % 32 == 0 ? '\n' : ' ');
  }
  return out;
}

}  // namespace dpctl
