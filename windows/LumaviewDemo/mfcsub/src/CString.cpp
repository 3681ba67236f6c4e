#include "mfcsub/CString.h"

CString::CString(LPCTSTR text) : text_(text ? text : L"") {}

CString& CString::operator=(LPCTSTR text) {
  text_ = text ? text : L"";
  return *this;
}

CString& CString::operator+=(LPCTSTR text) {
  if (text) text_ += text;
  return *this;
}

CString& CString::operator+=(const CString& text) {
  text_ += text.text_;
  return *this;
}

BOOL CString::LoadString(UINT id) {
  // With a zero buffer size LoadStringW returns a read-only pointer into the resource and the
  // length of the string, which is not NUL-terminated there.
  const wchar_t* resource = nullptr;
  int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) {
    text_.clear();
    return FALSE;
  }
  text_.assign(resource, static_cast<size_t>(length));
  return TRUE;
}

CString operator+(const CString& a, const CString& b) {
  CString sum(a);
  sum += b;
  return sum;
}

CString operator+(const CString& a, LPCTSTR b) {
  CString sum(a);
  sum += b;
  return sum;
}

CString operator+(LPCTSTR a, const CString& b) {
  CString sum(a);
  sum += b;
  return sum;
}
