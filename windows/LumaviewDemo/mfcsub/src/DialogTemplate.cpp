#include "mfcsub/DialogTemplate.h"

#include <cstring>
#include <string>

namespace {

// Resource type of dialog initialisation data (the DLGINIT keyword of resource scripts).
const WORD kRtDlgInit = 240;
// DLGINIT record that holds the stream an ActiveX control loads itself from.
const WORD kLoadFromStream = 0x0376;

const size_t kExHeaderSize = 26;  // DLGTEMPLATEEX up to and including cy
const size_t kItemCountOffset = 16;

// Reads a resource in place, refusing to run past its end.
class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

  size_t Offset() const { return offset_; }
  bool Skip(size_t n) {
    if (n > size_ - offset_) return false;
    offset_ += n;
    return true;
  }
  bool Align() { return Skip((4 - offset_ % 4) % 4); }
  template <typename T>
  bool Read(T* value) {
    if (sizeof(T) > size_ - offset_) return false;
    std::memcpy(value, data_ + offset_, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }
  // A NUL-terminated UTF-16 string, or an ordinal (0xFFFF then the number; `text` left empty),
  // or nothing (a single 0).
  bool SzOrOrd(std::wstring* text) {
    WORD first = 0;
    if (!Read(&first)) return false;
    if (first == 0xFFFF) return Skip(sizeof(WORD));
    for (WORD c = first; c != 0;) {
      text->push_back(static_cast<wchar_t>(c));
      if (!Read(&c)) return false;
    }
    return true;
  }

 private:
  const BYTE* data_;
  size_t size_;
  size_t offset_ = 0;
};

struct ItemHeader {
  DWORD help_id;
  DWORD ex_style;
  DWORD style;
  short x, y, cx, cy;
  DWORD id;
};

// Reads one DLGITEMTEMPLATEEX; `class_name` stays empty for a predefined (ordinal) class.
bool ReadItem(Reader* reader, ItemHeader* header, std::wstring* class_name) {
  std::wstring title;
  WORD extra = 0;
  return reader->Read(header) && reader->SzOrOrd(class_name) && reader->SzOrOrd(&title) &&
         reader->Read(&extra) && reader->Skip(extra);
}

const BYTE* LoadResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, size_t* size) {
  HRSRC info = ::FindResourceW(module, name, type);
  HGLOBAL handle = info ? ::LoadResource(module, info) : nullptr;
  if (!handle) return nullptr;
  *size = ::SizeofResource(module, info);
  return static_cast<const BYTE*>(::LockResource(handle));
}

}  // namespace

bool DialogTemplate::Load(HMODULE module, UINT id) {
  bytes_.clear();
  items_.clear();
  size_t size = 0;
  const BYTE* data = LoadResourceBytes(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5), &size);
  if (!data || !Split(data, size)) {
    AfxTraceFailure((L"dialog template missing or malformed: " + std::to_wstring(id)).c_str());
    return false;
  }
  LoadInitialStates(module, id);
  buffer_.assign((bytes_.size() + 3) / 4, 0);
  std::memcpy(buffer_.data(), bytes_.data(), bytes_.size());
  return true;
}

void DialogTemplate::Append(const BYTE* data, size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
}

bool DialogTemplate::Split(const BYTE* data, size_t size) {
  WORD version = 0, signature = 0;
  if (size < kExHeaderSize) return false;
  std::memcpy(&version, data, sizeof version);
  std::memcpy(&signature, data + 2, sizeof signature);
  if (version != 1 || signature != 0xFFFF) {
    Append(data, size);
    return true;
  }
  Reader reader(data, size);
  DWORD style = 0;
  WORD count = 0;
  std::wstring menu, window_class, title, typeface;
  if (!reader.Skip(12) || !reader.Read(&style) || !reader.Read(&count) || !reader.Skip(8) ||
      !reader.SzOrOrd(&menu) || !reader.SzOrOrd(&window_class) || !reader.SzOrOrd(&title)) {
    return false;
  }
  if ((style & DS_SETFONT) && !(reader.Skip(6) && reader.SzOrOrd(&typeface))) return false;
  Append(data, reader.Offset());
  WORD kept = 0;
  for (size_t index = 0; index < count; ++index) {
    ItemHeader header;
    std::wstring class_name;
    if (!reader.Align()) return false;
    size_t start = reader.Offset();
    if (!ReadItem(&reader, &header, &class_name)) return false;
    CLSID clsid;
    if (!class_name.empty() && class_name[0] == L'{' &&
        SUCCEEDED(::CLSIDFromString(class_name.c_str(), &clsid))) {
      RECT rect = {header.x, header.y, header.x + header.cx, header.y + header.cy};
      items_.push_back({clsid, header.id, header.style, rect, index, {}});
    } else {
      Append(data + start, reader.Offset() - start);
      ++kept;
    }
  }
  std::memcpy(bytes_.data() + kItemCountOffset, &kept, sizeof kept);
  return true;
}

void DialogTemplate::LoadInitialStates(HMODULE module, UINT id) {
  size_t size = 0;
  const BYTE* data =
      LoadResourceBytes(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kRtDlgInit), &size);
  if (!data) return;
  Reader reader(data, size);
  WORD item = 0, message = 0;
  DWORD length = 0;
  while (reader.Read(&item) && item != 0 && reader.Read(&message) && reader.Read(&length)) {
    const BYTE* record = data + reader.Offset();
    if (!reader.Skip(length)) break;
    if (message != kLoadFromStream) {
      AfxTraceFailure(L"DLGINIT: only stream records of ActiveX controls are supported");
      continue;
    }
    for (ControlItem& control : items_) {
      if (control.id == item) control.state.assign(record, record + length);
    }
  }
}
