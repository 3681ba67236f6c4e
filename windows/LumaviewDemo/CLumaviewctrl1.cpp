// CLumaviewctrl1.cpp: dispatch calls of the RTSP player control.
#include "pch.h"

#include "CLumaviewctrl1.h"

IMPLEMENT_DYNCREATE(CLumaviewctrl1, CWnd)

long CLumaviewctrl1::Play(LPCTSTR url) {
  long result = 0;
  static BYTE parms[] = VTS_BSTR;
  InvokeHelper(0x1, DISPATCH_METHOD, VT_I4, &result, parms, url);
  return result;
}

long CLumaviewctrl1::Stop() {
  long result = 0;
  InvokeHelper(0x2, DISPATCH_METHOD, VT_I4, &result, nullptr);
  return result;
}
