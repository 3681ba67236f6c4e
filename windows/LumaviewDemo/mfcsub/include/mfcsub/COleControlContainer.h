// COleControlContainer: the ActiveX controls hosted in one window (a dialog), by item id.
#pragma once

#include <vector>

#include "mfcsub/AfxCore.h"

class CWnd;
class COleControlSite;

class COleControlContainer {
 public:
  explicit COleControlContainer(CWnd* wnd) : wnd_(wnd) {}
  ~COleControlContainer() { DestroyAll(); }
  COleControlContainer(const COleControlContainer&) = delete;
  COleControlContainer& operator=(const COleControlContainer&) = delete;

  // Creates control `clsid` as item `id` at `rect` (pixels of the window's client area) with
  // the initial `state` (a stream; empty for a new control), placed after `insert_after` in
  // the z-order (see COleControlSite::CreateControl). Returns nullptr and traces on failure.
  COleControlSite* CreateSite(REFCLSID clsid, const RECT& rect, UINT id, DWORD style,
                              const std::vector<BYTE>& state, HWND insert_after);
  COleControlSite* FindSite(UINT id) const;
  // Closes every control; called before the window is destroyed.
  void DestroyAll();

 private:
  CWnd* wnd_;
  std::vector<COleControlSite*> sites_;  // one reference each
};
