#include "rs485_pro_build.h"

#include <string.h>

#include "ext_serial_format.h"
#include "kxlogging.h"
#include "platform_constants.h"

namespace businessserver {

int Rs485ProBuild::check_license_ = 0;

namespace {

// GB2312 pairs of the plate character table; the index is the code sent.
const unsigned char kPlateChars[41][2] = {
    {0xBE, 0xA9}, {0xBD, 0xF2}, {0xBC, 0xBD}, {0xBD, 0xFA}, {0xC3, 0xC9}, {0xC1, 0xC9},
    {0xBC, 0xAA}, {0xBA, 0xDA}, {0xBB, 0xA6}, {0xCB, 0xD5}, {0xD5, 0xE3}, {0xCD, 0xEE},
    {0xC3, 0xF6}, {0xB8, 0xD3}, {0xC2, 0xB3}, {0xD4, 0xA5}, {0xB6, 0xF5}, {0xCF, 0xE6},
    {0xD4, 0xC1}, {0xB9, 0xF0}, {0xC7, 0xED}, {0xD3, 0xE5}, {0xB4, 0xA8}, {0xB9, 0xF3},
    {0xD4, 0xC6}, {0xB2, 0xD8}, {0xC9, 0xC2}, {0xB8, 0xCA}, {0xC7, 0xE0}, {0xC4, 0xFE},
    {0xD0, 0xC2}, {0xB8, 0xDB}, {0xB0, 0xC4}, {0xCC, 0xA8}, {0xBE, 0xAF}, {0xCA, 0xB9},
    {0x57, 0x4A}, {0xC1, 0xEC}, {0xD1, 0xA7}, {0xC3, 0xF1}, {0xBA, 0xBD},
};

const int kPlateTextSize = sizeof(((KX_ParkingResult*)0)->license);
const int kFrameNameSize = sizeof(((KX_ParkingResult*)0)->parkingframename);

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void PutLe32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

// Value capped at 100 (signed: negative values pass and keep their low byte).
unsigned char Percent(int32_t v) { return static_cast<unsigned char>(v >= 100 ? 100 : v); }

unsigned short PairAt(const unsigned char* text, int i) {
  return static_cast<unsigned short>(text[i] | (text[i + 1] << 8));
}

// Copies plate characters from text[ti] to out[oi] until a NUL byte, 16
// characters or the end of the plate field. A byte from 0x7A on starts a
// two-byte character written as its table code.
void CopyPlateChars(const unsigned char* text, int ti, unsigned char* out, int oi) {
  for (int chars = 0; chars < 16 && ti < kPlateTextSize && text[ti] != 0; ++chars) {
    if (text[ti] < 0x7A) {
      out[oi++] = text[ti++];
      continue;
    }
    if (ti + 1 >= kPlateTextSize) break;  // half a character at the field's end
    out[oi++] = Rs485ProBuild::iGetCharatorCode(PairAt(text, ti));
    ti += 2;
  }
}

// Length of a zero-terminated byte field of `size` bytes.
int FieldTextLen(const unsigned char* field, int size) {
  int n = 0;
  while (n < size && field[n] != 0) ++n;
  return n;
}

}  // namespace

const Rs485ProBuild::FieldName Rs485ProBuild::kFieldTable[kTableSize] = {
    {"header", &Rs485ProBuild::SetHeader, &Rs485ProBuild::HeaderFuncHandle, true},
    {"enable", nullptr, &Rs485ProBuild::EnableFuncHandle, false},
    {"license", nullptr, &Rs485ProBuild::LicenseFuncHandle, false},
    {"licensecolor", nullptr, &Rs485ProBuild::LicenseColorFuncHandle, false},
    {"licenseconf", nullptr, &Rs485ProBuild::LicenseConfFuncHandle, false},
    {"licensetype", nullptr, &Rs485ProBuild::LicenseTypeFuncHandle, false},
    {"trigger", nullptr, &Rs485ProBuild::TriggerFuncHandle, false},
    {"carcolor", nullptr, &Rs485ProBuild::CarColorFuncHandle, false},
    {"time", nullptr, &Rs485ProBuild::TimeFuncHandle, false},
    {"framename", nullptr, &Rs485ProBuild::FrameNameFuncHandle, false},
    {"framestatus", nullptr, &Rs485ProBuild::FrameStatusFuncHandle, false},
    {"occupyline", nullptr, &Rs485ProBuild::OccupylineFuncHandle, false},
    {"headconf", nullptr, &Rs485ProBuild::HeadConfFuncHandle, false},
    {"freenum", nullptr, &Rs485ProBuild::FreeNumFuncHandle, false},
    {"framenum", nullptr, &Rs485ProBuild::FrameNumFuncHandle, false},
    {"checkbegin", &Rs485ProBuild::SetCheckBegin, nullptr, false},
    {"checkend", &Rs485ProBuild::SetCheckEnd, nullptr, false},
    {"checksum", &Rs485ProBuild::SetCheckSum, &Rs485ProBuild::DataCheckFuncHandle, true},
    {"end", &Rs485ProBuild::SetEnd, &Rs485ProBuild::RsEndFuncHandle, true},
    {"encode", &Rs485ProBuild::SetEncode, nullptr, false},
};

Rs485ProBuild::Rs485ProBuild() : frame_(new unsigned char[kFrameSize]()) {}

Rs485ProBuild::~Rs485ProBuild() {
  delete[] frame_;
  KX_LOG(KX_LOG_NOTICE) << "~Rs485ProBuild";
}

void Rs485ProBuild::ClearSlots() {
  for (Slot& s : slots_) s = Slot();
  check_license_ = 0;
}

int Rs485ProBuild::ActiveSlots() const {
  int n = 0;
  for (const Slot& s : slots_) n += (s.enable != 0 && s.writer != nullptr);
  return n;
}

int Rs485ProBuild::SetRs485Cfg(const Json::Value& cfg) {
  if (cfg.isNull() || !cfg.isObject()) return 0;
  try {
    const Json::Value& list = cfg["pro_cfg"];
    if (!list.isNull() && !list.isArray()) {
      KX_LOG(KX_LOG_ERROR) << "pro_cfg is not an array";
      return 0;
    }
    if (list.size() > static_cast<Json::ArrayIndex>(kSlotCount)) return 0;
    ClearSlots();
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      if (ApplyElement(static_cast<int>(i), list[i]) != 1) return 0;
    }
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    return 0;
  }
  return 1;
}

// Element i: its first member name (in sorted order) selects the field.
int Rs485ProBuild::ApplyElement(int index, const Json::Value& element) {
  const Json::Value::Members names = element.getMemberNames();
  const FieldName* field = nullptr;
  for (const FieldName& f : kFieldTable) {
    if (!names.empty() && names[0] == f.name) field = &f;
  }
  if (field == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "No Such Rs485Cfg Name";
    return 0;
  }
  Slot& slot = slots_[index];
  if (field->setter != nullptr) {
    if (field->setter(element, this) < 0) return 0;
    if (field->slot_from_setter) {
      slot.enable = 1;
      slot.writer = field->writer;
    }
    return 1;
  }
  slot.enable = element[field->name].asUInt();
  slot.writer = field->writer;
  return 1;
}

int Rs485ProBuild::SetRs485Str(const std::string& text) {
  Json::Value cfg;
  Json::Reader reader;
  if (!reader.parse(text, cfg)) return 0;
  return SetRs485Cfg(cfg);
}

bool Rs485ProBuild::AppendField(const Slot& slot, const KX_ParkingResult* entry) {
  memset(field_, 0, sizeof(field_));
  int n = slot.writer(entry, field_, this);
  if (n <= 0) return true;
  if (n > kFieldRoom || frame_len_ + static_cast<unsigned int>(n) > kFrameSize) {
    if (!overflow_logged_) {
      KX_LOG(KX_LOG_ERROR)
          << "RS485 frame longer than " << kFrameSize << " bytes, cut at " << frame_len_;
      overflow_logged_ = true;
    }
    return false;
  }
  memcpy(frame_ + frame_len_, field_, n);
  frame_len_ += n;
  return true;
}

unsigned char* Rs485ProBuild::GetDevRs485ProData(unsigned int& len, unsigned int freeCount,
                                                 unsigned int spaceCount,
                                                 const KX_ParkingResult* entry) {
  free_count_ = freeCount;
  space_count_ = spaceCount;
  frame_len_ = 0;
  for (int i = 0; entry != nullptr && i < kSlotCount; ++i) {
    if (slots_[i].enable == 0 || slots_[i].writer == nullptr) continue;
    if (!AppendField(slots_[i], entry)) break;
  }
  len = frame_len_;
  return frame_;
}

unsigned char* Rs485ProBuild::GetYBRs485ProData(unsigned int& len, unsigned int value,
                                                unsigned int address) {
  len =
      static_cast<unsigned int>(ExtSerialFormat::BuildYbFrame(frame_, kFrameSize, value, address));
  return frame_;
}

int Rs485ProBuild::ParserHexHeader(unsigned char* out, int maxChars, const char* text) {
  if (text == nullptr || out == nullptr || maxChars < 1) return 0;
  int n = static_cast<int>(strnlen(text, static_cast<size_t>(maxChars)));
  int bytes = 0;
  for (int i = 0; i + 1 < n; i += 2) {
    out[bytes++] = static_cast<unsigned char>(HexNibble(text[i]) << 4 | HexNibble(text[i + 1]));
  }
  if (n % 2 == 1) out[bytes++] = static_cast<unsigned char>(HexNibble(text[n - 1]));
  return bytes;
}

unsigned char Rs485ProBuild::iGetCharatorCode(unsigned short pair) {
  for (int i = 0; i < 41; ++i) {
    if (kPlateChars[i][0] == (pair & 0xFF) && kPlateChars[i][1] == (pair >> 8)) {
      return static_cast<unsigned char>(i);
    }
  }
  return 255;
}

bool Rs485ProBuild::RightFrameName(const char* name, unsigned int len) {
  for (unsigned int i = 0; i < len; ++i) {
    if (static_cast<unsigned char>(name[i]) >= 0x80) return false;
  }
  return true;
}

unsigned char Rs485ProBuild::YbCheckXor(const unsigned char* data, unsigned int len) {
  return ExtSerialFormat::YbCheckXor(data, len);
}

// ---- setters ----

int Rs485ProBuild::SetHeader(const Json::Value& element, Rs485ProBuild* build) {
  memset(build->header_, 0, sizeof(build->header_));
  std::string text = element["header"].asString();
  return ParserHexHeader(build->header_, 32, text.c_str());
}

int Rs485ProBuild::SetEnd(const Json::Value& element, Rs485ProBuild* build) {
  memset(build->end_, 0, sizeof(build->end_));
  std::string text = element["end"].asString();
  return ParserHexHeader(build->end_, 32, text.c_str());
}

int Rs485ProBuild::SetCheckBegin(const Json::Value& element, Rs485ProBuild* build) {
  build->check_begin_ = element["checkbegin"].asUInt();
  return static_cast<int>(build->check_begin_);
}

int Rs485ProBuild::SetCheckEnd(const Json::Value& element, Rs485ProBuild* build) {
  build->check_end_ = element["checkend"].asUInt() - 1;
  return static_cast<int>(build->check_end_);
}

int Rs485ProBuild::SetCheckSum(const Json::Value& element, Rs485ProBuild* build) {
  build->check_mode_ = element["checksum"].asUInt();
  return static_cast<int>(build->check_mode_);
}

int Rs485ProBuild::SetEncode(const Json::Value& element, Rs485ProBuild* build) {
  build->encode_ = element["encode"].asUInt();
  return static_cast<int>(build->encode_);
}

// ---- writers ----

int Rs485ProBuild::HeaderFuncHandle(const KX_ParkingResult*, unsigned char* out, Rs485ProBuild* b) {
  int n = FieldTextLen(b->header_, sizeof(b->header_));
  memcpy(out, b->header_, n);
  return n;
}

int Rs485ProBuild::RsEndFuncHandle(const KX_ParkingResult*, unsigned char* out, Rs485ProBuild* b) {
  int n = FieldTextLen(b->end_, sizeof(b->end_));
  memcpy(out, b->end_, n);
  return n;
}

int Rs485ProBuild::EnableFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild*) {
  out[0] = e->license[0] == '_' ? 0xBB : 0xAA;
  return 1;
}

int Rs485ProBuild::LicenseFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                     Rs485ProBuild* b) {
  check_license_ = (b->check_begin_ <= b->frame_len_ && b->frame_len_ < b->check_end_) ? 1 : 0;
  memset(out, 0, 7);
  const unsigned char* text = reinterpret_cast<const unsigned char*>(e->license);
  if (memcmp(text, platform::kNoPlateText, platform::kNoPlateTextLength) == 0) return 7;
  int width = 7;
  if (text[0] > 0x7A) {
    unsigned char code = iGetCharatorCode(PairAt(text, 0));
    if (e->type == 19) {
      out[0] = static_cast<unsigned char>(code + 0x80);
      width = 8;
    } else {
      out[0] = code;
    }
    CopyPlateChars(text, 2, out, 1);
  } else if (text[0] == 'W' && text[1] == 'J' && text[2] > 0x7A) {
    out[0] = '$';
    out[1] = iGetCharatorCode(PairAt(text, 2));
    CopyPlateChars(text, 4, out, 2);
  } else {
    CopyPlateChars(text, 0, out, 0);
  }
  return width;
}

int Rs485ProBuild::LicenseColorFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                          Rs485ProBuild*) {
  static const unsigned char kMap[6] = {4, 0, 1, 3, 2, 4};
  int32_t c = e->colorType;
  out[0] = kMap[(c >= 0 && c <= 5) ? c : 0];
  return 1;
}

int Rs485ProBuild::LicenseConfFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                         Rs485ProBuild*) {
  out[0] = Percent(e->confidence);
  return 1;
}

int Rs485ProBuild::LicenseTypeFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                         Rs485ProBuild*) {
  out[0] = static_cast<unsigned char>(e->type <= 19 ? e->type : 0);
  return 1;
}

int Rs485ProBuild::TriggerFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                     Rs485ProBuild*) {
  out[0] = static_cast<unsigned char>(e->triggertype <= 8 ? e->triggertype : 0);
  return 1;
}

int Rs485ProBuild::CarColorFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                      Rs485ProBuild*) {
  if (e->carColor > 4 || e->direction < 0) {
    out[0] = 1;
  } else {
    out[0] = static_cast<unsigned char>(e->direction);
  }
  return 1;
}

int Rs485ProBuild::TimeFuncHandle(const KX_ParkingResult* e, unsigned char* out, Rs485ProBuild*) {
  PutLe32(out, e->sec);
  return 4;
}

int Rs485ProBuild::FrameNameFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                       Rs485ProBuild*) {
  const unsigned char* name = reinterpret_cast<const unsigned char*>(e->parkingframename);
  int n = FieldTextLen(name, kFrameNameSize);
  if (!RightFrameName(e->parkingframename, static_cast<unsigned int>(n))) return 0;
  out[0] = static_cast<unsigned char>(n);
  memcpy(out + 1, name, n);
  return n + 1;
}

int Rs485ProBuild::FrameStatusFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                         Rs485ProBuild*) {
  out[0] = static_cast<unsigned char>(e->parkingstatus <= 3 ? e->parkingstatus : 0);
  return 1;
}

int Rs485ProBuild::OccupylineFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                        Rs485ProBuild*) {
  out[0] = static_cast<unsigned char>(e->occupysplitline);
  return 1;
}

int Rs485ProBuild::HeadConfFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                      Rs485ProBuild*) {
  out[0] = Percent(e->headconf);
  return 1;
}

int Rs485ProBuild::FreeNumFuncHandle(const KX_ParkingResult*, unsigned char* out,
                                     Rs485ProBuild* b) {
  PutLe32(out, b->free_count_);
  return 4;
}

int Rs485ProBuild::FrameNumFuncHandle(const KX_ParkingResult*, unsigned char* out,
                                      Rs485ProBuild* b) {
  PutLe32(out, b->space_count_);
  return 4;
}

// Check byte over frame bytes [begin, end), one more when an 8-byte plate
// starts inside the range. The extra byte is taken only while it lies inside
// the frame built so far, so the result never depends on stale buffer bytes.
int Rs485ProBuild::DataCheckFuncHandle(const KX_ParkingResult* e, unsigned char* out,
                                       Rs485ProBuild* b) {
  const unsigned int begin = b->check_begin_;
  unsigned int end = b->check_end_;
  const unsigned int len = b->frame_len_;
  if (begin > len || len < end || begin >= end) return 0;
  if (check_license_ && e->type == 19 && end < len) ++end;
  unsigned char sum = 0;
  for (unsigned int i = begin; i < end; ++i) {
    if (b->check_mode_ == 0) {
      sum ^= b->frame_[i];
    } else {
      sum = static_cast<unsigned char>(sum + b->frame_[i]);
    }
  }
  if (b->check_mode_ > 1) return 0;
  out[0] = sum;
  return 1;
}

}  // namespace businessserver
