#include "mfcsub/CWnd.h"

#include <map>

#include "mfcsub/CDataExchange.h"
#include "mfcsub/COleControlContainer.h"
#include "mfcsub/COleControlSite.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

// Subclassed windows and their objects. The subset runs its windows on one thread.
std::map<HWND, CWnd*>& PermanentMap() {
  static std::map<HWND, CWnd*> map;
  return map;
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // A window that outlives its object must stop calling into it.
  if (m_pfnSuper) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  auto it = PermanentMap().find(hwnd);
  return it == PermanentMap().end() ? nullptr : it->second;
}

void CWnd::SubclassAttach(HWND hwnd) {
  m_hWnd = hwnd;
  PermanentMap()[hwnd] = this;
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
}

void CWnd::Detach() {
  if (m_pfnSuper) {
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  PermanentMap().erase(m_hWnd);
  m_hWnd = nullptr;
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hwnd);
  if (!wnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  MSG current = {hwnd, message, wParam, lParam, 0, {0, 0}};
  const MSG* outer = wnd->m_pCurrentMsg;
  wnd->m_pCurrentMsg = &current;
  // Hosted controls are closed while their windows still exist.
  if (message == WM_DESTROY && wnd->m_pCtrlCont) wnd->m_pCtrlCont->DestroyAll();
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  wnd->m_pCurrentMsg = outer;
  if (message == WM_NCDESTROY) {
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  UINT code = 0;
  UINT id = 0;
  if (message == WM_COMMAND) {
    // Menus and accelerators (no control handle) are plain commands.
    code = lParam ? HIWORD(wParam) : 0;
    id = LOWORD(wParam);
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, code, id);
  if (!entry) return FALSE;
  *result = entry->pfn(this, wParam, lParam);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  if (!m_pCurrentMsg) return 0;
  return DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
}

void CWnd::OnPaint() { Default(); }

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  DoDataExchange(&dx);
  return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  HMENU menu = ::GetSystemMenu(m_hWnd, revert);
  if (!menu) return nullptr;
  m_sysMenu.Attach(menu);
  return &m_sysMenu;
}

HICON CWnd::SetIcon(HICON icon, BOOL big_icon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big_icon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::InvokeHelper(DISPID disp_id, WORD flags, VARTYPE vt_ret, void* ret,
                        const BYTE* param_info, ...) {
  va_list args;
  va_start(args, param_info);
  if (m_pCtrlSite) {
    m_pCtrlSite->InvokeHelperV(disp_id, flags, vt_ret, ret, param_info, args);
  } else {
    AfxTraceFailure(L"InvokeHelper: no hosted control bound to this window");
    if (ret && vt_ret == VT_I4) *static_cast<long*>(ret) = 0;
  }
  va_end(args);
}

BOOL CWnd::CreateControl(REFCLSID clsid, LPCTSTR, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id, CFile* persist, BOOL, BSTR lic_key) {
  if (!parent || !parent->m_hWnd || persist || lic_key) {
    AfxTraceFailure(L"CreateControl: needs a parent window, no persisted state, no licence key");
    return FALSE;
  }
  if (!parent->m_pCtrlCont) parent->m_pCtrlCont.reset(new COleControlContainer(parent));
  COleControlSite* site = parent->m_pCtrlCont->CreateSite(clsid, rect, id, style, {}, HWND_TOP);
  if (!site) return FALSE;
  site->BindWrapper(this);
  return TRUE;
}
