// CLumaviewctrl1.h: wrapper class of the RTSP player ActiveX control.
#pragma once

#include "LumaviewClsid.h"

// The player control hosted as item IDC_LUMAVIEWCTRL1 of the main dialog. Calls reach the
// control through IDispatch; the control reports success or failure in the returned value.
class CLumaviewctrl1 : public CWnd {
 protected:
  DECLARE_DYNCREATE(CLumaviewctrl1)

 public:
  // The control's class id, used by the framework to create it.
  CLSID const& GetClsid() {
    static CLSID const clsid = lumaview::kPlayerClsid;
    return clsid;
  }

  virtual BOOL Create(LPCTSTR /*lpszClassName*/, LPCTSTR lpszWindowName, DWORD dwStyle,
                      const RECT& rect, CWnd* pParentWnd, UINT nID,
                      CCreateContext* /*pContext*/ = nullptr) {
    return CreateControl(GetClsid(), lpszWindowName, dwStyle, rect, pParentWnd, nID);
  }

  // Dispatch id 1: plays the RTSP stream at `url`.
  long Play(LPCTSTR url);
  // Dispatch id 2: stops playing.
  long Stop();
};
