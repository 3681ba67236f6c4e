#include "mfcsub/CDataExchange.h"

#include <string>
#include <vector>

#include "mfcsub/COleControlContainer.h"
#include "mfcsub/COleControlSite.h"
#include "mfcsub/CWnd.h"

HWND CDataExchange::PrepareCtrl(int id) const {
  HWND item = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), id);
  if (!item) AfxTraceFailure((L"DDX: the dialog has no item " + std::to_wstring(id)).c_str());
  return item;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND item = dx->PrepareCtrl(id);
  if (!item) return;
  const auto& container = dx->m_pDlgWnd->m_pCtrlCont;
  COleControlSite* site = container ? container->FindSite(static_cast<UINT>(id)) : nullptr;
  if (site) {
    site->BindWrapper(&control);
  } else {
    control.m_hWnd = item;
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND item = dx->PrepareCtrl(id);
  if (!item) return;
  if (!dx->m_bSaveAndValidate) {
    ::SetWindowTextW(item, value);
    return;
  }
  int length = ::GetWindowTextLengthW(item);
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  ::GetWindowTextW(item, text.data(), length + 1);
  value = text.data();
}
