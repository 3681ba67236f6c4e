// The class id of the RTSP player control the main dialog hosts: a build setting.
//
// LUMAVIEW_CLSID is the id as registry text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Define
// it for both the compiler and the resource compiler to host another control (the Visual
// Studio project takes it from the LumaviewClsid property; the mingw-w64 build from the
// LUMAVIEW_CLSID cache variable). The default is the player control built beside the
// demo. The dialog resource names the control by this text; the resource editor writes the
// text itself back when the dialog is edited, so restore the macro there after editing.
#pragma once

#ifndef LUMAVIEW_CLSID
#define LUMAVIEW_CLSID "{3EE661B2-44FF-467B-AF23-5660B42C8675}"
#endif

#ifndef RC_INVOKED

namespace lumaview {

constexpr unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  throw "LUMAVIEW_CLSID: not a hexadecimal digit";
}

constexpr unsigned long HexField(const char* text, int first, int digits) {
  unsigned long value = 0;
  for (int i = first; i < first + digits; ++i) value = value * 16 + HexDigit(text[i]);
  return value;
}

// The CLSID written as `text`; a malformed text fails the build where this is evaluated
// at compile time.
constexpr CLSID ClsidFromText(const char (&text)[39]) {
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}') {
    throw "LUMAVIEW_CLSID: expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  }
  CLSID id{};
  id.Data1 = HexField(text, 1, 8);
  id.Data2 = static_cast<unsigned short>(HexField(text, 10, 4));
  id.Data3 = static_cast<unsigned short>(HexField(text, 15, 4));
  const int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i)
    id.Data4[i] = static_cast<unsigned char>(HexField(text, kByteAt[i], 2));
  return id;
}

constexpr CLSID kPlayerClsid = ClsidFromText(LUMAVIEW_CLSID);

}  // namespace lumaview

#endif  // RC_INVOKED
