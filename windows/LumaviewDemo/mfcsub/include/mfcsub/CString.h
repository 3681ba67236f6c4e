// CString: a wide-character string with the operations of MFC's CString that the demo uses.
#pragma once

#include <string>

#include "mfcsub/AfxCore.h"

class CString {
 public:
  CString() = default;
  // Explicit, as in MFC with _ATL_CSTRING_EXPLICIT_CONSTRUCTORS. A null pointer gives "".
  explicit CString(LPCTSTR text);

  CString& operator=(LPCTSTR text);
  CString& operator+=(LPCTSTR text);
  CString& operator+=(const CString& text);

  // The text, NUL-terminated; valid until the string is next changed.
  operator LPCTSTR() const { return text_.c_str(); }
  LPCTSTR GetString() const { return text_.c_str(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // Replaces the text with string resource `id` of the resource module. Returns FALSE and
  // leaves the string empty when there is no such string. (windows.h renames this member
  // LoadStringW, consistently for callers.)
  BOOL LoadString(UINT id);

 private:
  std::wstring text_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCTSTR b);
CString operator+(LPCTSTR a, const CString& b);
