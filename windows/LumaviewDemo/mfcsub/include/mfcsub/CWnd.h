// CWnd: a C++ object attached to a window handle. Windows created by the subset (dialogs) are
// subclassed so that their messages run through the message maps; CWnd objects bound to
// hosted ActiveX controls forward dispatch calls to the control (InvokeHelper).
#pragma once

#include <memory>

#include "mfcsub/CCmdTarget.h"
#include "mfcsub/CMenu.h"

class CDataExchange;
class COleControlContainer;
class COleControlSite;
class CFile;
struct CCreateContext;

// Parameter type strings of InvokeHelper: one VARTYPE byte per argument.
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"  // the argument is passed as LPCOLESTR

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The CWnd whose message maps handle `hwnd`, or nullptr for windows the subset did not
  // subclass.
  static CWnd* FromHandlePermanent(HWND hwnd);

  BOOL UpdateData(BOOL save_and_validate = TRUE);
  CMenu* GetSystemMenu(BOOL revert);
  HICON SetIcon(HICON icon, BOOL big_icon);
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  // windows.h renames this member SendMessageW, consistently for callers.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Calls method or property `disp_id` of the hosted control through IDispatch::Invoke.
  // `param_info` lists the argument types (VTS_ strings; VT_I4 and VT_BSTR are supported,
  // nullptr for none); the arguments follow. The result is converted to `vt_ret` and stored
  // in `*ret` (VT_EMPTY: none; VT_I4: long). A failed call is traced and leaves `*ret`
  // zeroed: the subset does not throw COleDispatchException.
  void InvokeHelper(DISPID disp_id, WORD flags, VARTYPE vt_ret, void* ret, const BYTE* param_info,
                    ...);

  // Creates the ActiveX control `clsid` as child `id` of `parent` at `rect` (pixels) and binds
  // this object to it. Only new controls: `persist` must be nullptr, no licence key.
  BOOL CreateControl(REFCLSID clsid, LPCTSTR window_name, DWORD style, const RECT& rect,
                     CWnd* parent, UINT id, CFile* persist = nullptr, BOOL storage = FALSE,
                     BSTR lic_key = nullptr);

  HWND m_hWnd = nullptr;
  // Hosted controls of this window (a dialog), created on demand.
  std::unique_ptr<COleControlContainer> m_pCtrlCont;
  // The hosted control this object is bound to, or nullptr.
  COleControlSite* m_pCtrlSite = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Called after the window is gone (WM_NCDESTROY); the object is detached by then.
  virtual void PostNcDestroy() {}

  // The window's own procedure for `message`. (windows.h renames this member DefWindowProcW.)
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The window's own procedure for the message being handled.
  LRESULT Default();

  afx_msg void OnPaint();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);

  // Routes the messages of existing window `hwnd` through this object until WM_NCDESTROY.
  void SubclassAttach(HWND hwnd);

 private:
  friend class COleControlSite;
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Detach();

  WNDPROC m_pfnSuper = nullptr;
  const MSG* m_pCurrentMsg = nullptr;
  CMenu m_sysMenu;
};
